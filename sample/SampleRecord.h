#pragma once

namespace tilmar {

// One observation as read. Only the signs of the two ints say which endpoints
// are present: leftFlag >= 0 means leftTime counts; cause in 1..K means the
// event of that cause had happened by rightTime; a negative cause means no
// event was observed.
struct SampleRecord {
    double leftTime;
    double rightTime;
    int leftFlag;
    int cause;
};

} // namespace tilmar
