// Lets GoogleTest print a `Result<T>` (a value or an error text) in failure messages.
#pragma once

#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <tl/expected.hpp>

namespace tl {

template <class T>
void PrintTo(const expected<T, std::string>& result, std::ostream* os) {
  if (result) {
    *os << "value " << ::testing::PrintToString(*result);
  } else {
    *os << "error " << ::testing::PrintToString(result.error());
  }
}

template <class E>
void PrintTo(const unexpected<E>& error, std::ostream* os) {
  *os << "error " << ::testing::PrintToString(error.value());
}

}  // namespace tl
