#pragma once

#include <memory>
#include <typeindex>
#include <unordered_map>

namespace tolvanex::shell {

// Application-wide values, one per type, alive until the application ends.
class StateRegistry {
 public:
  // Returns false, keeping the first value, when a value of this type is already registered.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  template <class T>
  T* get() const {
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace tolvanex::shell
