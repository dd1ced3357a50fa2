#pragma once
// The "11" identification result of an authenticate request, read for people.

#include <string>

#include "replies.h"

namespace dedalctl {

// An "11" of 17 bytes or more read as an identification result: "11 no match, nVerify=N" or
// "11 match quality Q score S '*' nVerify=N rut=R datos=D dedo=F info=I" (D and I printable,
// with their lengths); "11 identification result malformed (...)" when its fields run past the
// payload or leave bytes over.
std::string DescribeIdentification(ByteView payload);

}  // namespace dedalctl
