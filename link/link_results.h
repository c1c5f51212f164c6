// The results of the link's calls, named once, with the values those calls
// have always returned. The frame's own results (kParse*) stay with the
// codec; a wait for an answer also ends with the codec's kParseDamaged.
#pragma once

#include <cstdint>

// Results of the serial channel's sends and waits (SendAndWait,
// ReadUntilFrame, ReadCount). A failed write shares kParseDamaged's value: a
// caller cannot tell the two apart, and has always counted a failed write as
// a damaged answer.
constexpr int32_t kChannelOk = 0;
constexpr int32_t kChannelBadArgument = -1;
constexpr int32_t kSendBusy = -3;         // another send is waiting for its answer
constexpr int32_t kSendWriteFailed = -4;  // even after the port was reopened
constexpr int32_t kSendNoEvent = -5;      // the answer's event could not be made
constexpr int32_t kWaitFailed = -6;
constexpr int32_t kWaitTimedOut = -7;     // nothing came within the limit
constexpr int32_t kWaitUnfinished = -8;   // bytes came, but not all that was waited for

// Results of the socket's transfers (Send, Recv, RecvTimeout, RecvUntilIdle)
// other than a byte count.
constexpr int32_t kSocketFailed = -1;          // bad arguments or a failed call
constexpr int32_t kSocketTimedOut = -2;        // nothing came within the wait
constexpr int32_t kSocketBufferTooSmall = -3;  // RecvUntilIdle: more came than fits
