#pragma once

// Small coroutine primitives for the service's one thread: an event, a
// bounded channel and a reader-writer lock. None of them is thread-safe; all
// users run on the executor they were made with. Waiters are resumed through
// that executor, never from inside the call that wakes them.

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace vesk::lsp {

// Suspends the calling coroutine until `store` is handed a callable that
// resumes it with the given result.
//
// A note for every coroutine here: g++ 12 destroys the captures of a lambda
// that is a temporary of a co_await expression twice, and evaluates both arms
// of a conditional operator there. So lambdas handed to suspend() capture
// only pointers and references, and values are computed into named
// variables before the co_await.
template <class... Result, class Store>
auto suspend(Store store) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(Result...)>(
      [store = std::move(store)](auto handler) mutable {
        store(std::move_only_function<void(Result...)>(std::move(handler)));
      },
      asio::use_awaitable);
}

// Wakes one waiter. A notification while nobody waits is kept (once), so a
// waiter that re-checks its condition after wait() never misses one.
class Event {
 public:
  explicit Event(asio::any_io_executor ex) : ex_(std::move(ex)) {}

  asio::awaitable<void> wait() {
    if (pending_) {
      pending_ = false;
      co_return;
    }
    co_await suspend<>([this](std::move_only_function<void()> resume) { waiter_ = std::move(resume); });
  }

  void notify() {
    if (waiter_) {
      asio::post(ex_, std::exchange(waiter_, nullptr));
    } else {
      pending_ = true;
    }
  }

 private:
  asio::any_io_executor ex_;
  bool pending_ = false;
  std::move_only_function<void()> waiter_;
};

// A FIFO channel holding at most `capacity` values. With capacity 0 a send
// completes only when a receiver takes the value. An optional watcher event
// is notified whenever a value becomes receivable or the channel closes.
template <class T>
class Channel {
 public:
  Channel(asio::any_io_executor ex, std::size_t capacity, Event* watcher = nullptr)
      : ex_(std::move(ex)), capacity_(capacity), watcher_(watcher) {}

  // Waits for room; true once the value is in the channel (or taken), false
  // when the channel is or becomes closed (the value is dropped).
  asio::awaitable<bool> send(T value) {
    if (closed_) co_return false;
    if (!receivers_.empty()) {
      auto receiver = std::move(receivers_.front());
      receivers_.pop_front();
      asio::post(ex_, [r = std::move(receiver), v = std::move(value)]() mutable {
        r(std::optional<T>(std::move(v)));
      });
      co_return true;
    }
    if (buffer_.size() < capacity_) {
      buffer_.push_back(std::move(value));
      wake_watcher();
      co_return true;
    }
    co_return co_await suspend<bool>([this, &value](std::move_only_function<void(bool)> done) {
      senders_.push_back({std::move(value), std::move(done)});
      wake_watcher();
    });
  }

  // The oldest value, without waiting; none when nothing is receivable.
  std::optional<T> try_receive() {
    if (!buffer_.empty()) {
      std::optional<T> value(std::move(buffer_.front()));
      buffer_.pop_front();
      if (!senders_.empty()) {
        buffer_.push_back(take_sender());
      }
      return value;
    }
    if (!senders_.empty()) return take_sender();
    return std::nullopt;
  }

  // The oldest value, waiting for one; none once the channel is closed and
  // everything in it has been received.
  asio::awaitable<std::optional<T>> receive() {
    if (auto value = try_receive()) co_return value;
    if (closed_) co_return std::nullopt;
    co_return co_await suspend<std::optional<T>>(
        [this](std::move_only_function<void(std::optional<T>)> r) { receivers_.push_back(std::move(r)); });
  }

  // Refuses further values and fails waiting senders; what is buffered can
  // still be received.
  void close() {
    closed_ = true;
    for (auto& s : senders_) asio::post(ex_, [done = std::move(s.done)]() mutable { done(false); });
    senders_.clear();
    for (auto& r : receivers_) {
      asio::post(ex_, [r = std::move(r)]() mutable { r(std::nullopt); });
    }
    receivers_.clear();
    wake_watcher();
  }

  // Closes and drops the buffered values as well.
  void close_and_clear() {
    close();
    buffer_.clear();
  }

  bool closed() const { return closed_; }
  bool drained() const { return closed_ && buffer_.empty() && senders_.empty(); }
  std::size_t buffered() const { return buffer_.size(); }

 private:
  struct WaitingSender {
    T value;
    std::move_only_function<void(bool)> done;
  };

  T take_sender() {
    WaitingSender s = std::move(senders_.front());
    senders_.pop_front();
    asio::post(ex_, [done = std::move(s.done)]() mutable { done(true); });
    return std::move(s.value);
  }

  void wake_watcher() {
    if (watcher_ != nullptr) watcher_->notify();
  }

  asio::any_io_executor ex_;
  std::size_t capacity_;
  Event* watcher_;
  bool closed_ = false;
  std::deque<T> buffer_;
  std::deque<WaitingSender> senders_;
  std::deque<std::move_only_function<void(std::optional<T>)>> receivers_;
};

// A reader-writer lock for coroutines: any number of readers or one writer,
// granted in arrival order. The guard releases it.
class RwLock {
 public:
  class Guard {
   public:
    Guard(RwLock* lock, bool writer) : lock_(lock), writer_(writer) {}
    Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)), writer_(other.writer_) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (lock_ != nullptr) lock_->release(writer_);
    }

   private:
    RwLock* lock_;
    bool writer_;
  };

  explicit RwLock(asio::any_io_executor ex) : ex_(std::move(ex)) {}

  asio::awaitable<Guard> read() {
    if (!writer_ && waiting_.empty()) {
      ++readers_;
    } else {
      co_await suspend<>([this](std::move_only_function<void()> grant) {
        waiting_.push_back({false, std::move(grant)});
      });
    }
    co_return Guard(this, false);
  }

  asio::awaitable<Guard> write() {
    if (!writer_ && readers_ == 0 && waiting_.empty()) {
      writer_ = true;
    } else {
      co_await suspend<>([this](std::move_only_function<void()> grant) {
        waiting_.push_back({true, std::move(grant)});
      });
    }
    co_return Guard(this, true);
  }

 private:
  struct Waiter {
    bool writer;
    std::move_only_function<void()> grant;
  };

  void release(bool writer) {
    if (writer) {
      writer_ = false;
    } else {
      --readers_;
    }
    // Grant in arrival order: one writer, or every reader up to the next writer.
    while (!waiting_.empty() && !writer_) {
      Waiter& next = waiting_.front();
      if (next.writer) {
        if (readers_ != 0) break;
        writer_ = true;
      } else {
        ++readers_;
      }
      asio::post(ex_, std::move(next.grant));
      waiting_.pop_front();
    }
  }

  asio::any_io_executor ex_;
  std::size_t readers_ = 0;
  bool writer_ = false;
  std::deque<Waiter> waiting_;
};

}  // namespace vesk::lsp
