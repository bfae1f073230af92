# Sources generated at build time. The Unicode character table's constant tables come from
# Debian's copy of the Unicode Character Database (package unicode-data). The generator is
# built here on its own (the copy under tools/ links the whole player, which would make the
# table depend on itself).
set(LVX_UNICODE_DATA /usr/share/unicode/UnicodeData.txt CACHE FILEPATH
    "UnicodeData.txt of the Unicode Character Database")
set(LVX_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${LVX_GENERATED_DIR})

if(TARGET lvx_ZoDir_TextOut)
  add_executable(lvx_gen_unicode_tables ${PROJECT_SOURCE_DIR}/tools/unicode_tables/main.cpp)
  target_compile_options(lvx_gen_unicode_tables PRIVATE ${LVX_WARNINGS})
  add_custom_command(
    OUTPUT ${LVX_GENERATED_DIR}/ovUnicodeInfoConst.cpp
    COMMAND lvx_gen_unicode_tables ${LVX_UNICODE_DATA} ${LVX_GENERATED_DIR}/ovUnicodeInfoConst.cpp
    DEPENDS lvx_gen_unicode_tables ${LVX_UNICODE_DATA}
    COMMENT "Generating the Unicode character tables"
    VERBATIM)
  target_sources(lvx_ZoDir_TextOut PRIVATE ${LVX_GENERATED_DIR}/ovUnicodeInfoConst.cpp)
endif()
