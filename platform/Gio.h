#pragma once
// GIO, loaded when the program first copies, moves to the trash or asks which programs
// open a file, rather than with the program: linked, it and its dependencies cost every
// start some 3 ms that most runs never use. Its functions are typed by its own header.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace platform {

#define DIRTELL_GIO_FUNCTIONS(X)                                                                                    \
  X(free) X(clear_error) X(list_free_full) X(object_unref) X(io_error_quark) X(cancellable_new)                     \
  X(cancellable_cancel) X(file_new_for_path) X(file_copy) X(file_trash) X(file_query_info)                          \
  X(file_info_get_content_type) X(app_info_get_default_for_type) X(app_info_get_all_for_type) X(app_info_get_all)   \
  X(app_info_get_id) X(app_info_get_display_name) X(app_info_get_icon) X(icon_to_string) X(app_info_equal)         \
  X(app_info_launch)

// g_name as name; all of them, or none.
struct TGio {
#define DIRTELL_GIO_MEMBER(name) decltype(&::g_##name) name = nullptr;
  DIRTELL_GIO_FUNCTIONS(DIRTELL_GIO_MEMBER)
#undef DIRTELL_GIO_MEMBER
};

inline constexpr const char* kGioMissing = "GIO (libgio-2.0) could not be loaded.";

// Loads it once, from any thread; null where the library or one of its functions is missing.
const TGio* Gio();

}  // namespace platform
