// Message equality that tells NaNs and the signs of zero apart, which
// MessageDifferencer's default == does not.
#ifndef QARN_TESTS_CHUNKED_BITWISE_EQUAL_H_
#define QARN_TESTS_CHUNKED_BITWISE_EQUAL_H_

#include <string>

#include <google/protobuf/message.h>

namespace qarn::test {

// Empty when `a` and `b` are equal, bit for bit in floating-point fields;
// otherwise the differences.
std::string BitwiseDifferences(const google::protobuf::Message& a, const google::protobuf::Message& b);

}  // namespace qarn::test

#endif  // QARN_TESTS_CHUNKED_BITWISE_EQUAL_H_
