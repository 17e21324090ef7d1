#include "storage/secrets/secret_service_keychain.h"

#include <libsecret/secret.h>

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tavrin::storage {
namespace {

const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      "com.tavrin.app.Secret",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &kSchema;
}

// Takes ownership of a GError and turns it into the keychain's error.
KeychainError take_error(GError* error) {
  KeychainError result{error && error->message ? error->message : "unknown Secret Service error"};
  g_clear_error(&error);
  return result;
}

// gnome-keyring loses the answer to one of two items created at the same time, so this
// process talks to the Secret Service one call at a time.
std::mutex& service_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Cancels the call it guards when the Secret Service has not answered in time (a daemon
// that lost the request, or an unlock prompt nobody answers), so no worker blocks forever.
class CallWatchdog {
 public:
  static constexpr std::chrono::seconds kLimit{60};

  CallWatchdog() : cancellable_(g_cancellable_new()), thread_([this] { watch(); }) {}
  ~CallWatchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
    g_object_unref(cancellable_);
  }
  CallWatchdog(const CallWatchdog&) = delete;
  CallWatchdog& operator=(const CallWatchdog&) = delete;

  GCancellable* cancellable() const { return cancellable_; }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    if (!wake_.wait_for(lock, kLimit, [this] { return done_; })) g_cancellable_cancel(cancellable_);
  }

  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace

tl::expected<void, KeychainError> SecretServiceKeychain::store(std::string_view account, std::string_view secret) {
  const std::string account_text(account);
  // libsecret takes the password as a C string: a secret holding a NUL is cut there,
  // which the caller's read-back check detects.
  const std::string secret_text(secret);
  const auto label = fmt::format("{}: {}", service_, account_text);
  std::lock_guard serial(service_mutex());
  CallWatchdog watchdog;
  GError* error = nullptr;
  gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                               secret_text.c_str(), watchdog.cancellable(), &error, "service", service_.c_str(),
                                               "account", account_text.c_str(), nullptr);
  if (!stored || error) return tl::unexpected(take_error(error));
  return {};
}

tl::expected<std::optional<std::string>, KeychainError> SecretServiceKeychain::lookup(std::string_view account) {
  const std::string account_text(account);
  std::lock_guard serial(service_mutex());
  CallWatchdog watchdog;
  GError* error = nullptr;
  gchar* password = secret_password_lookup_sync(schema(), watchdog.cancellable(), &error, "service", service_.c_str(), "account",
                                                account_text.c_str(), nullptr);
  if (error) {
    secret_password_free(password);
    return tl::unexpected(take_error(error));
  }
  if (!password) return std::optional<std::string>();
  std::string value(password);
  secret_password_free(password);
  return std::optional<std::string>(std::move(value));
}

tl::expected<bool, KeychainError> SecretServiceKeychain::clear(std::string_view account) {
  const std::string account_text(account);
  std::lock_guard serial(service_mutex());
  CallWatchdog watchdog;
  GError* error = nullptr;
  gboolean cleared = secret_password_clear_sync(schema(), watchdog.cancellable(), &error, "service", service_.c_str(), "account",
                                                account_text.c_str(), nullptr);
  if (error) return tl::unexpected(take_error(error));
  return cleared != FALSE;
}

}  // namespace tavrin::storage
