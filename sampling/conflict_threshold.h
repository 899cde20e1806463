#pragma once

namespace quorvell {

// The largest float s for which the distance sqrt(s), taken in double and
// rounded to float, is at most minDistance. Because rounding and the square
// root never decrease, a candidate whose sum of squares (rounded to float) is
// at most this threshold conflicts, and any other does not: the same decision
// as the conflict test, without its square root.
float ConflictThreshold(float minDistance);

}  // namespace quorvell
