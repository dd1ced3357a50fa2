/*
 * CBlob's constructors either copy bytes from a pointer or take over a vector, tracing the
 * object's address and its buffer's address each time.
 */
#include "blob.h"

#include "trace.h"

CBlob::CBlob(const std::uint8_t* p, int n) {
  // The last traced number tells the constructors apart: 0 for the copy, 1 for the takeover.
  LogMsg("[CBlob.constructor] %.08X p=%.08X, n=%d, fSet=%d", TraceId(this), TraceId(p), n, 0);
  // A null p or a non-positive n leaves data_ empty, and Data() may then be null.
  if (p && n > 0) data_.assign(p, p + n);
  LogMsg("[CBlob.constructor] %.08X pData=%.08X", TraceId(this), TraceId(data_.data()));
}

CBlob::CBlob(std::vector<std::uint8_t>&& bytes) {
  LogMsg("[CBlob.constructor] %.08X p=%.08X, n=%d, fSet=%d", TraceId(this), TraceId(bytes.data()),
         static_cast<int>(bytes.size()), 1);
  data_ = std::move(bytes);  // the buffer moves over as it is: the same address
  LogMsg("[CBlob.constructor] %.08X pData=%.08X", TraceId(this), TraceId(data_.data()));
}

CBlob::~CBlob() {
  LogMsg("[CBlob.destructor] %.08X", TraceId(this));
}
