/*
 * Implements the shared pool: a singleton that is never freed, set up once, holding a libcurl
 * share object with one mutex per kind of shared data and a vector of idle easy handles guarded by
 * mutex_. acquire takes the most recently returned idle handle or creates one, then attaches the
 * share; the EasyLease destructor calls release, which resets the handle and keeps it while fewer
 * than kMaxIdle are idle, closing it otherwise.
 */
#include "http/curl_pool.h"

namespace tavrin::http::detail {

EasyLease::~EasyLease() {
  if (handle_ != nullptr) pool_->release(handle_);
}

CurlPool& CurlPool::instance() {
  // Never destroyed: requests may still run on detached threads while the process exits.
  static CurlPool* pool = new CurlPool();
  return *pool;
}

CurlPool::CurlPool() {
  // Runs once, because the constructor only runs for the function-local static.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  share_ = curl_share_init();
  if (share_ != nullptr) {
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlPool::lock_share);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlPool::unlock_share);
    // The lock callbacks receive this pointer and use it to find the mutex array.
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
}

void CurlPool::lock_share(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  // Each lock_data kind has its own mutex, indexed by its value below CURL_LOCK_DATA_LAST.
  static_cast<CurlPool*>(self)->share_locks_[data].lock();
}

void CurlPool::unlock_share(CURL*, curl_lock_data data, void* self) {
  static_cast<CurlPool*>(self)->share_locks_[data].unlock();
}

void CurlPool::attach_share(CURL* handle) {
  if (share_ != nullptr) curl_easy_setopt(handle, CURLOPT_SHARE, share_);
}

EasyLease CurlPool::acquire() {
  CURL* handle = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      handle = idle_.back();
      idle_.pop_back();
    }
  }
  // Created outside the lock so a slow allocation does not block other threads.
  if (handle == nullptr) handle = curl_easy_init();
  // Needed for pooled handles as well, because the reset in release also drops the share option.
  if (handle != nullptr) attach_share(handle);
  return EasyLease(this, handle);
}

void CurlPool::release(CURL* handle) {
  // Reset drops every option of the last request but keeps the live connections.
  curl_easy_reset(handle);
  {
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdle) {
      idle_.push_back(handle);
      return;
    }
  }
  // Closed outside the lock; this also closes the connections the handle held.
  curl_easy_cleanup(handle);
}

}  // namespace tavrin::http::detail
