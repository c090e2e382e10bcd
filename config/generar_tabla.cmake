# Writes a C++ table of the files under ORIGEN, keyed by their path below it ("/index.html").
#   -DORIGEN=folder [-DPATRON=*.png] -DSALIDA=file.cpp -DFUNCION=name -DBROTLI=path-to-brotli (empty: stored as they are)
# The output is replaced only when its text changes, so an unchanged page recompiles nothing.
if(NOT PATRON)
  set(PATRON "*")
endif()
file(GLOB_RECURSE archivos RELATIVE ${ORIGEN} ${ORIGEN}/${PATRON})
list(SORT archivos)
if(NOT archivos)
  message(FATAL_ERROR "no hay archivos en ${ORIGEN}")
endif()

set(cuerpo "")
set(filas "")
set(i 0)
foreach(relativo IN LISTS archivos)
  if(BROTLI)
    set(comprimido ${SALIDA}.${i}.br)
    execute_process(COMMAND ${BROTLI} --quality=11 --force --output=${comprimido} ${ORIGEN}/${relativo}
                    RESULT_VARIABLE r)
    if(NOT r EQUAL 0)
      message(FATAL_ERROR "brotli falló con ${ORIGEN}/${relativo}")
    endif()
    file(READ ${comprimido} hex HEX)
    file(REMOVE ${comprimido})
  else()
    file(READ ${ORIGEN}/${relativo} hex HEX)
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(APPEND cuerpo "const std::uint8_t k${i}[] = {${hex}};\n")
  string(APPEND filas "    {\"/${relativo}\", {k${i}, sizeof k${i}}},\n")
  math(EXPR i "${i} + 1")
endforeach()

file(WRITE ${SALIDA}.nuevo
"// Generated at build time from ${ORIGEN}; do not edit.
#include <cstdint>
#include <span>

#include \"platform/ventana/paginas.h\"

namespace corvalo::config {
namespace {
${cuerpo}
const ventana::ArchivoPagina kTabla[] = {
${filas}};
}  // namespace

std::span<const ventana::ArchivoPagina> ${FUNCION}() { return kTabla; }
}  // namespace corvalo::config
")
file(COPY_FILE ${SALIDA}.nuevo ${SALIDA} ONLY_IF_DIFFERENT)
file(REMOVE ${SALIDA}.nuevo)
