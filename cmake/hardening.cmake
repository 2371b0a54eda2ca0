# Debian's usual hardening for normal builds: the program decodes pictures and
# sounds that people are sent, with readers of its own.
#  - _FORTIFY_SOURCE=2: checked string and memory calls where sizes are known
#    (needs optimisation, so not in Debug builds);
#  - -fstack-protector-strong: a canary in every function with a local array;
#    -fstack-clash-protection: large stack frames are probed page by page;
#  - -fcf-protection: control-flow protection (indirect branch tracking,
#    shadow stack) on processors that have it. The program is marked for it
#    only where the C library's start files are too (not on Debian 12);
#  - PIE, full RELRO and binding at start (-z relro -z now): the program's
#    addresses are random and its relocation tables read-only.
# Sanitizer and fuzz builds go without: _FORTIFY_SOURCE and AddressSanitizer
# check the same calls in ways that get in each other's way, and the fuzzer
# wants its own instrumentation only. GS_HARDEN=OFF builds without, for the
# benchmarks' figure of what it costs.
option(GS_HARDEN "Build with Debian's usual hardening flags (normal builds only)" ON)
if(GS_HARDEN AND GS_SANITIZE STREQUAL "" AND NOT GS_FUZZ)
  set(gs_hardened_languages "$<COMPILE_LANGUAGE:C,CXX>")
  add_compile_options(
    "$<${gs_hardened_languages}:-fstack-protector-strong;-fstack-clash-protection>"
    "$<$<AND:${gs_hardened_languages},$<NOT:$<CONFIG:Debug>>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
    # The embedded assets' assembler marks itself too (media/embed_assets.cmake):
    # the linker marks the program only when every object is marked.
    "$<$<COMPILE_LANGUAGE:C,CXX,ASM>:-fcf-protection>")
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES C CXX)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
