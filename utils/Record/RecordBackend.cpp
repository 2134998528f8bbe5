#include "utils/Record/RecordSeams.h"

namespace rec {

// The media kit's classes are plugged in here as they come.
RecordSeams KitSeams() { return RecordSeams{}; }

}  // namespace rec
