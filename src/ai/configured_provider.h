// The provider built from the stored settings ("ai_provider", "ai_embedding_model",
// "ai_chat_model") and the keys in the secret store, read afresh on every call so that a
// change in the settings applies to the next job. Two lookups: one for work that needs
// AI (a failure is a CommandError), one for optional AI work (a failure is logged and
// yields nothing). Safe from any thread.
#pragma once

#include <memory>

#include <tl/expected.hpp>

#include "ai/factory.h"
#include "ai/provider.h"
#include "error.h"
#include "storage/db/database.h"

namespace tavrin::ai {

// The configured provider ("ai_provider" missing means "openai"). Fails with
// "Database error: {}" when "ai_provider" cannot be read, "Validation error: Unknown
// provider: {}" for a word that names no provider, and "AI provider error: {}" around
// the factory's text. A model setting that is missing or cannot be read selects the
// provider's default; a stored value is used as it is, the empty text included.
tl::expected<std::shared_ptr<AIProvider>, CommandError> get_configured_provider(
    const storage::db::Database& db, const ProviderEndpoints& endpoints = {});

// The configured provider, or null when there is none; never fails. An unreadable
// "ai_provider" counts as "openai". Logs "Unknown AI provider: {}" or "AI provider not
// configured ({}), skipping LLM operations" (warnings) when it yields null, and "AI
// provider configured: {}" otherwise.
std::shared_ptr<AIProvider> get_configured_provider_optional(const storage::db::Database& db,
                                                             const ProviderEndpoints& endpoints = {});

}  // namespace tavrin::ai
