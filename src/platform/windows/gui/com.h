#pragma once
// COM objects held for a scope: the interface released when the holder goes.

#include <memory>

namespace corvane::platform::win {

template <class T>
struct ComReleaser {
  void operator()(T* object) const {
    if (object != nullptr) object->Release();
  }
};

template <class T>
using ComPtr = std::unique_ptr<T, ComReleaser<T>>;

}  // namespace corvane::platform::win
