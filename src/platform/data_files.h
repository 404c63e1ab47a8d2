/* Data files written whole: a new file written beside the old one and put in its place
 * only once it is whole and synced, and the guard against a file-size limit that would end
 * the writing process in the middle of a record. */
#ifndef TW_PLATFORM_DATA_FILES_H_
#define TW_PLATFORM_DATA_FILES_H_

#include "platform.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new, empty file beside path, opened for writing in binary mode, with the permission bits
 * of the file at path when there is one. Where the file system allows, it has no name until
 * TWFileReplace, so that a writer killed before the end leaves nothing behind, and tmp is
 * empty; else its unique name is copied into tmp (strlen(path) + 40 bytes always hold it).
 * Null on failure, errno set. The caller ends it with TWFileReplace, or closes it and deletes
 * tmp when that is not empty. */
TW_API FILE* TWFileCreateBeside(const char* path, char* tmp, size_t tmpSize);
/* Puts a file made by TWFileCreateBeside in place of path: flushes, syncs and closes file,
 * renames tmp over path and syncs their directory, so that path holds the old file or the
 * whole new one, never a mixture. 0; -1 (errno set) when path was not replaced: it is
 * untouched and tmp removed; 1 (errno set) when path was replaced but the directory could
 * not be synced, so that the replace may not outlive a crash. file is closed in every
 * case. */
TW_API int TWFileReplace(FILE* file, const char* tmp, const char* path);
/* 1 when file is a regular file (not a device, pipe or socket), else 0. */
TW_API int TWFileIsRegular(FILE* file);
/* Makes what was written to file lasting (fsync): 0, or -1 with errno set. */
TW_API int TWFileSync(FILE* file);
/* Ignores the signal of a file-size limit (SIGXFSZ), so that a write beyond the limit fails
 * with EFBIG and the writer ends its work as on a full disk instead of being ended at once.
 * For programs that write data files; processes started later get the default back. 0 or
 * TWFAIL_PROGRAM. */
TW_API uint32_t TWProcIgnoreFileSizeSignal(void);

#ifdef __cplusplus
}
#endif

#endif /* TW_PLATFORM_DATA_FILES_H_ */
