#pragma once
// Locks with a broken flag. A thread that unwinds (an exception escapes) while holding one of
// these locks marks it broken; the flag is never cleared. Later holders still get the lock and
// can see the flag, so they can release it at once and report the failure instead of touching
// data that may be half-written.
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

namespace corvalo {

// An exclusive hold on Dueno (a lock below) and its T. When the guard ends it releases the lock,
// first marking it broken when the holder is unwinding from an exception thrown after the
// guard was taken.
template <class Dueno, class T>
class GuardaExclusiva {
 public:
  GuardaExclusiva(GuardaExclusiva&& o) noexcept
      : dueno_(std::exchange(o.dueno_, nullptr)), excepciones_(o.excepciones_) {}
  GuardaExclusiva(const GuardaExclusiva&) = delete;
  GuardaExclusiva& operator=(const GuardaExclusiva&) = delete;
  ~GuardaExclusiva() {
    if (!dueno_) return;
    if (std::uncaught_exceptions() > excepciones_) dueno_->roto_.store(true);
    dueno_->mutex_.unlock();
  }
  // True when an earlier holder failed while holding the lock.
  bool roto() const { return dueno_->roto_.load(); }
  T& operator*() const { return dueno_->dato_; }
  T* operator->() const { return &dueno_->dato_; }

 protected:
  explicit GuardaExclusiva(Dueno* d) : dueno_(d), excepciones_(std::uncaught_exceptions()) {}
  Dueno* dueno_;
  int excepciones_;
};

// Mutual exclusion around a T.
template <class T>
class Cerrojo {
 public:
  class Guarda : public GuardaExclusiva<Cerrojo, T> {
   public:
    // Lets the lock go before the guard ends (the broken flag is kept as it is).
    void soltar() {
      if (this->dueno_) std::exchange(this->dueno_, nullptr)->mutex_.unlock();
    }

   private:
    friend class Cerrojo;
    explicit Guarda(Cerrojo* d) : GuardaExclusiva<Cerrojo, T>(d) {}
  };

  template <class... A>
  explicit Cerrojo(A&&... a) : dato_(std::forward<A>(a)...) {}

  // Waits for the lock; the guard tells whether it is broken.
  Guarda bloquear() {
    mutex_.lock();
    return Guarda(this);
  }
  bool roto() const { return roto_.load(); }

 private:
  friend class GuardaExclusiva<Cerrojo, T>;
  std::mutex mutex_;
  std::atomic<bool> roto_{false};
  T dato_;
};

// Reader-writer lock around a T. Only a writer that unwinds marks it broken.
template <class T>
class CerrojoLectorEscritor {
 public:
  class Lectura {
   public:
    Lectura(Lectura&& o) noexcept : dueno_(std::exchange(o.dueno_, nullptr)) {}
    Lectura(const Lectura&) = delete;
    Lectura& operator=(const Lectura&) = delete;
    ~Lectura() {
      if (dueno_) dueno_->mutex_.unlock_shared();
    }
    bool roto() const { return dueno_->roto_.load(); }
    const T& operator*() const { return dueno_->dato_; }
    const T* operator->() const { return &dueno_->dato_; }

   private:
    friend class CerrojoLectorEscritor;
    explicit Lectura(CerrojoLectorEscritor* d) : dueno_(d) {}
    CerrojoLectorEscritor* dueno_;
  };

  class Escritura : public GuardaExclusiva<CerrojoLectorEscritor, T> {
   private:
    friend class CerrojoLectorEscritor;
    explicit Escritura(CerrojoLectorEscritor* d) : GuardaExclusiva<CerrojoLectorEscritor, T>(d) {}
  };

  template <class... A>
  explicit CerrojoLectorEscritor(A&&... a) : dato_(std::forward<A>(a)...) {}

  Lectura leer() {
    mutex_.lock_shared();
    return Lectura(this);
  }
  // Never waits: no value while a writer holds the lock.
  std::optional<Lectura> intentar_leer() {
    if (!mutex_.try_lock_shared()) return std::nullopt;
    return Lectura(this);
  }
  Escritura escribir() {
    mutex_.lock();
    return Escritura(this);
  }
  bool roto() const { return roto_.load(); }

 private:
  friend class GuardaExclusiva<CerrojoLectorEscritor, T>;
  std::shared_mutex mutex_;
  std::atomic<bool> roto_{false};
  T dato_;
};

}  // namespace corvalo
