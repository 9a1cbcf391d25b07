# The libFuzzer build: clang instruments every library for coverage and runs
# it under the address and undefined-behaviour sanitizers; the harnesses in
# fuzz/ add libFuzzer's own main.
#   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DVESK_FUZZ=ON
if(VESK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VESK_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++); the ordinary builds replay the corpus instead")
  endif()
  if(VESK_SANITIZE)
    message(FATAL_ERROR "VESK_FUZZ brings its own sanitizers; leave VESK_SANITIZE off")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
