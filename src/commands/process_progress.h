// How the processing work reports its progress: one callback per report, so that the
// stand-alone processing job can send "process_progress" events and the sync can forward
// the same reports as its own step events.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "ai/factory.h"
#include "pipeline/cleaner.h"
#include "utils/retry.h"

namespace tavrin::commands {

// Receives each report: phase ("processing", "embedding", "indexing", "complete"),
// current, total (0 while open) and message. Called from one thread at a time.
using ProcessProgress =
    std::function<void(std::string_view phase, std::uint32_t current, std::uint32_t total, std::string_view message)>;

inline constexpr std::chrono::milliseconds kEmbedAttemptTimeout = std::chrono::seconds(60);

// What production leaves at the defaults and tests and benchmarks replace: where the AI
// services are reached and how long each attempt may take and how retries wait.
struct ProcessOptions {
  ai::ProviderEndpoints endpoints;
  pipeline::CleanRetry clean_retry;
  std::chrono::milliseconds embed_attempt_timeout = kEmbedAttemptTimeout;
  utils::Sleeper embed_sleep;  // empty: waits for real
};

}  // namespace tavrin::commands
