/*
 * Searches what was logged since the capture began. contains wants an exact message, while
 * mentions accepts a substring of either the message or the target.
 */
#include "support/log_capture.h"

namespace tavrin::testing {

bool LogCapture::contains(std::string_view message) const {
  for (const auto& entry : entries()) {
    if (entry.message == message) return true;
  }
  return false;
}

bool LogCapture::mentions(std::string_view needle) const {
  for (const auto& entry : entries()) {
    if (entry.message.find(needle) != std::string::npos || entry.target.find(needle) != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace tavrin::testing
