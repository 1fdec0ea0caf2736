// Running a transform: on single colours, raw buffers and bitmaps, inline or
// split over threads.
#include "classes.h"
#include "transform.h"

REALmethodDefinition TransformMethods[] = {
    {nullptr, nullptr, nullptr, 0, 0, 0, 0},
};
const size_t kTransformMethodCount = 0;
