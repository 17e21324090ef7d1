# Compiles the migration scripts into the program: generates one C++ source that holds the
# bytes of every migrations/V*.sql file unchanged (their checksums cover every byte), and
# re-runs the configuration whenever a script is added or changed.
function(tavrin_embed_migrations out_var)
  file(GLOB scripts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/migrations/*.sql)
  list(SORT scripts)
  set(arrays "")
  set(entries "")
  set(index 0)
  foreach(script ${scripts})
    get_filename_component(file_name ${script} NAME)
    string(REGEX REPLACE "\\.sql$" "" full_name "${file_name}")
    if(NOT full_name MATCHES "^V[0-9]+__[A-Za-z0-9_]+$")
      message(FATAL_ERROR "Migration ${file_name}: the name must be V{number}__{name}.sql")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
    file(READ ${script} hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND arrays "const unsigned char kScript${index}[] = {${bytes}0};\n")
    string(APPEND entries
      "    {\"${full_name}\", std::string_view(reinterpret_cast<const char*>(kScript${index}), ${size})},\n")
    math(EXPR index "${index} + 1")
  endforeach()

  set(output ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_migrations.cpp)
  file(CONFIGURE OUTPUT ${output} @ONLY CONTENT
"// Generated from migrations/*.sql by cmake/EmbedMigrations.cmake. Do not edit.
#include \"storage/db/embedded.h\"

namespace tavrin::storage::db::migrations {
namespace {
${arrays}
const EmbeddedScript kScripts[] = {
${entries}};
}  // namespace

std::span<const EmbeddedScript> embedded_scripts() { return kScripts; }

}  // namespace tavrin::storage::db::migrations
")
  set(${out_var} ${output} PARENT_SCOPE)
endfunction()
