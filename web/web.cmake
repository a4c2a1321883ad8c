# The WebAssembly build (configure preset "web", with Debian's emscripten): the module
# mivo.js + mivo.wasm, which is also the page's worker script (web/worker.js is its
# preamble), and index.html with the style, the page's script and the examples menu put in
# it, all in MIVO_WEB_DIR with a copy of examples/.

set(MIVO_WEB_DIR "${CMAKE_SOURCE_DIR}/build/web" CACHE PATH "Where the page and the module go")
# The bound on the module's memory. A failed allocation there gives back the stores' reserve
# and the reduction is abandoned, as under the console's address-space limit.
set(MIVO_WEB_MEMORY 1073741824 CACHE STRING "The module's maximum memory in bytes")

# The module waits for the page in two places (src/web/web_console.cpp): between statements,
# and in a read of standard input that finds the page's text used up (the redefinition
# question). Asyncify instruments the functions that can reach such a wait; its analysis
# also counts every indirect call and everything that prints or ends the program, which
# would take in the machine. These never read standard input, so they are left out.
set(MIVO_NEVER_WAIT "['mivo::fatal*','mivo::out_of_memory*','mivo::internal_error*',\
'mivo::channel_printf*','mivo::channel_write*','mivo::write_exp*','mivo::grow_node_stack*',\
'operator new*','std::*','void std::*','fwrite','vfprintf','vsnprintf','__vfprintf_internal',\
'__fwritex','fflush','fclose','out']")

add_executable(mivo src/web/web_entry.cpp src/web/web_console.cpp src/web/web_memory.cpp
               src/web/web_mapped_memory.cpp src/web/web_reduction_watch.cpp
               src/web/web_stepper.cpp)
target_link_libraries(mivo PRIVATE mivo_core)
target_compile_options(mivo PRIVATE ${MIVO_WARNINGS})
set_target_properties(mivo PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY "${MIVO_WEB_DIR}")
set_property(TARGET mivo APPEND PROPERTY LINK_DEPENDS "${CMAKE_SOURCE_DIR}/web/worker.js")
target_link_options(mivo PRIVATE
  --no-entry
  --pre-js "${CMAKE_SOURCE_DIR}/web/worker.js"
  -sENVIRONMENT=worker
  -sASYNCIFY "-sASYNCIFY_IMPORTS=['fd_read']" "-sASYNCIFY_REMOVE=${MIVO_NEVER_WAIT}"
  -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=${MIVO_WEB_MEMORY} -sABORTING_MALLOC=0
  -sTOTAL_STACK=8388608
  -sFORCE_FILESYSTEM=1
  "-sEXPORTED_RUNTIME_METHODS=['ccall','FS','UTF8ToString']")

file(GLOB MIVO_EXAMPLES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/examples/*.l")
set(MIVO_PAGE_SOURCES web/index.html web/style.css web/highlight.js web/trace_view.js
                       web/transcript.js web/editor.js web/persist.js web/app.js web/bundle.py)
list(TRANSFORM MIVO_PAGE_SOURCES PREPEND "${CMAKE_SOURCE_DIR}/")
add_custom_command(
  OUTPUT "${MIVO_WEB_DIR}/index.html"
  COMMAND python3 "${CMAKE_SOURCE_DIR}/web/bundle.py" "${CMAKE_SOURCE_DIR}/web"
          "${MIVO_WEB_DIR}" ${MIVO_EXAMPLES}
  DEPENDS ${MIVO_PAGE_SOURCES} ${MIVO_EXAMPLES}
  COMMENT "Writing the page into ${MIVO_WEB_DIR}")
add_custom_target(web_page ALL DEPENDS "${MIVO_WEB_DIR}/index.html")
