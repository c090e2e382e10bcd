/*
 * Keeps the outcome in a variant whose index alone tells success from failure, or in a flag when
 * there is no value to carry; check ok() before reading either side.
 */
#pragma once
// A value or a message text: how every fallible operation of the native side answers.
#include <string>
#include <utility>
#include <variant>

namespace corvalo {

// Its own type, so that Resultado<std::string> can tell a failure's text from a successful string.
struct Error {
  std::string mensaje;
};

template <class T>
class [[nodiscard]] Resultado {
 public:
  Resultado(T valor) : dato_(std::in_place_index<0>, std::move(valor)) {}
  Resultado(Error error) : dato_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return dato_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Throws std::bad_variant_access on a failure, as error() below does on a success.
  T& valor() & { return std::get<0>(dato_); }
  const T& valor() const& { return std::get<0>(dato_); }
  T&& valor() && { return std::get<0>(std::move(dato_)); }
  const std::string& error() const { return std::get<1>(dato_).mensaje; }

 private:
  std::variant<T, Error> dato_;
};

template <>
class [[nodiscard]] Resultado<void> {
 public:
  Resultado() = default;
  Resultado(Error error) : error_(std::move(error.mensaje)), fallo_(true) {}

  bool ok() const { return !fallo_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }

 private:
  std::string error_;
  // Separate from the text, so a failure with an empty message still counts as one.
  bool fallo_ = false;
};

inline Error fallo(std::string mensaje) { return Error{std::move(mensaje)}; }

}  // namespace corvalo
