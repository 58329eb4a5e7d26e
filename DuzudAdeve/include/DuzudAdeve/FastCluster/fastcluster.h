/* Centroid-linkage hierarchical clustering of vectors, with a plain C interface. */
#ifndef DUZUDADEVE_FASTCLUSTER_H
#define DUZUDADEVE_FASTCLUSTER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    FASTCLUSTER_OK = 0,
    FASTCLUSTER_INVALID_ARGUMENT = 1, /* data or out is null, or dim is 0 */
    FASTCLUSTER_TOO_LARGE = 2,        /* n or dim is 2^31 or more */
    FASTCLUSTER_OUTPUT_TOO_SHORT = 3, /* outCount below 4 (n - 1) */
    FASTCLUSTER_OUT_OF_MEMORY = 4,
    FASTCLUSTER_FAILED = 5, /* a distance came out as NaN, or another failure */
    FASTCLUSTER_UNKNOWN_FAILURE = 255
};

/* Builds the centroid-linkage dendrogram of n points of dim doubles each, stored row by row.
 * Writes n - 1 rows of four doubles into out, in merge order: the smaller and the larger node number of
 * the two merged clusters (points are 0 to n - 1; the cluster of row k is node n + k), the Euclidean
 * distance between their centroids, and the number of points in the new cluster. Rows are not sorted:
 * centroid linkage is not monotone.
 * Checks, in order: null pointers (1), n = 0 (0), dim = 0 (1), sizes (2), outCount (3), n = 1 (0).
 * On every status but 0, and for n <= 1, out is left untouched. Never throws; keeps no state, so calls
 * may run at once on different threads. Working memory grows linearly with n (no distance matrix). */
int32_t fastcluster_compute_centroid_linkage(const double* data, uint64_t n, uint64_t dim, double* out,
                                             uint64_t outCount);

#ifdef __cplusplus
}
#endif

#endif
