// The process-wide pool of idle libcurl easy handles behind every http::Client.
//
// libcurl keeps live connections inside the easy handle that opened them, and its
// shared connection cache is not supported across concurrent threads. So each request
// leases a whole handle (with the connections it holds), uses it on one thread, and gives
// it back reset for the next request, on any thread. DNS answers and TLS sessions are
// shared between all handles through one share object with a lock per kind of data.
// Safe from any thread; the pool lives until the process ends.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <vector>

namespace tavrin::http::detail {

class CurlPool;

// A leased easy handle; returns to the pool when destroyed.
class EasyLease {
 public:
  EasyLease(CurlPool* pool, CURL* handle) : pool_(pool), handle_(handle) {}
  ~EasyLease();
  EasyLease(const EasyLease&) = delete;
  EasyLease& operator=(const EasyLease&) = delete;
  EasyLease(EasyLease&& other) noexcept : pool_(other.pool_), handle_(other.handle_) { other.handle_ = nullptr; }
  EasyLease& operator=(EasyLease&&) = delete;

  CURL* get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  CurlPool* pool_;
  CURL* handle_;
};

class CurlPool {
 public:
  // Idle handles kept beyond this number are closed with their connections.
  static constexpr std::size_t kMaxIdle = 16;

  static CurlPool& instance();

  // A handle with default options and the shared DNS/TLS cache attached; empty only when
  // libcurl cannot allocate one.
  EasyLease acquire();

 private:
  friend class EasyLease;
  CurlPool();
  void release(CURL* handle);
  void attach_share(CURL* handle);

  static void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock_share(CURL*, curl_lock_data data, void* self);

  CURLSH* share_ = nullptr;
  std::mutex share_locks_[CURL_LOCK_DATA_LAST];
  std::mutex mutex_;
  std::vector<CURL*> idle_;
};

}  // namespace tavrin::http::detail
