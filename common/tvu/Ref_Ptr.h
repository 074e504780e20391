// A counted shared reference. Every holder of an object keeps it alive
// through one; the object goes, through its virtual destructor, with the
// last reference. The counter is plain: references live on the simulator
// thread only.
#pragma once

#include <cstdint>

#include "common/tvu/tvu_check.h"

#define TVU_REF_SOURCE "common/tvu/Ref_Ptr"

template <typename Type>
class RefPtr {
 public:
  RefPtr() = default;
  // Takes a fresh object from its first owner.
  explicit RefPtr(Type* fresh) { Take(fresh); }
  RefPtr(const RefPtr& other) : m_ptr(other.m_ptr), m_count(other.m_count) {
    if (m_ptr != 0) {
      TVU_CHECK(TVU_REF_SOURCE, m_count != 0);
      ++*m_count;
    }
  }
  RefPtr& operator=(const RefPtr& other) {
    if (this == &other) return *this;
    p_Release();
    m_ptr = other.m_ptr;
    m_count = other.m_count;
    if (m_ptr != 0) {
      TVU_CHECK(TVU_REF_SOURCE, m_count != 0);
      ++*m_count;
    }
    return *this;
  }
  RefPtr& operator=(Type* fresh) {
    Take(fresh);
    return *this;
  }
  ~RefPtr() { p_Release(); }

  Type* operator->() const {
    TVU_CHECK(TVU_REF_SOURCE, m_ptr != 0);
    return m_ptr;
  }
  // A copy of the object, of this reference's own type.
  Type operator*() const {
    TVU_CHECK(TVU_REF_SOURCE, m_ptr != 0);
    return *m_ptr;
  }
  // Two references name the same object when these are equal.
  Type* Get() const { return m_ptr; }
  bool IsEmpty() const { return m_ptr == 0; }
  uint64_t Count() const { return m_count != 0 ? *m_count : 0; }

 private:
  void Take(Type* fresh) {
    p_Release();
    m_ptr = fresh;
    m_count = new uint64_t(1);
  }
  void p_Release() {
    if (m_count != 0) {
      TVU_CHECK(TVU_REF_SOURCE, m_ptr != 0);
      TVU_CHECK(TVU_REF_SOURCE, *m_count > 0);
      if (--*m_count == 0) {
        delete m_ptr;
        delete m_count;
        m_ptr = 0;
        m_count = 0;
      }
    } else {
      TVU_CHECK(TVU_REF_SOURCE, m_ptr == 0);
    }
  }

  Type* m_ptr = 0;
  uint64_t* m_count = 0;
};
