// MuPDF's headers call lock-order checks in builds without NDEBUG, but the installed library is
// built without them; these empty versions let debug and sanitizer builds of Folidex link.
#include <mupdf/fitz.h>

#ifdef FITZ_DEBUG_LOCKING
extern "C" {
void fz_assert_lock_held(fz_context*, int)
{ }
void fz_assert_lock_not_held(fz_context*, int)
{ }
void fz_lock_debug_lock(fz_context*, int)
{ }
void fz_lock_debug_unlock(fz_context*, int)
{ }
}
#endif
