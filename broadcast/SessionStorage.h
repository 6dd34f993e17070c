#pragma once
// Room for an object the encoder thread uses, which the static destructors at the process's exit leave alone.
// A host may exit while its encoder is stuck in a write that never returns (a hung network folder, a removed
// disk): that thread is let go and ends with the process, and what it still holds must stay whole until then.
// The object is destroyed only on request: by the library's unload, once no thread of the session is left.
#include <new>

template <typename T>
class CSessionStorage {
 public:
  CSessionStorage() { new (m_bytes) T(); }
  CSessionStorage(const CSessionStorage&) = delete;
  CSessionStorage& operator=(const CSessionStorage&) = delete;

  T& operator*() { return *std::launder(reinterpret_cast<T*>(m_bytes)); }
  T* operator->() { return &**this; }
  void Destroy() { (**this).~T(); }

 private:
  alignas(T) unsigned char m_bytes[sizeof(T)];
};
