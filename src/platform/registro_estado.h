#pragma once
// The application's shared state, registered once per type and looked up by type.
#include <any>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "platform/resultado.h"

namespace corvalo {

class RegistroEstado {
 public:
  // False when a state of this type was already registered (the first one stays).
  template <class T>
  bool registrar(std::shared_ptr<T> estado) {
    std::lock_guard lock(mutex_);
    return estados_.try_emplace(std::type_index(typeid(T)), std::move(estado)).second;
  }

  template <class T>
  Resultado<std::shared_ptr<T>> obtener() const {
    std::lock_guard lock(mutex_);
    auto it = estados_.find(std::type_index(typeid(T)));
    if (it == estados_.end())
      return fallo(std::string("el estado ") + typeid(T).name() +
                   " no fue registrado en la aplicación");
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::any> estados_;
};

}  // namespace corvalo
