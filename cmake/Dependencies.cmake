# Third-party libraries, all from the system except the ONNX Runtime (deps/, by scripts/setup).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Eigen3 3.4 REQUIRED NO_MODULE)
find_package(xtensor REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
pkg_check_modules(SYSDEPS REQUIRED IMPORTED_TARGET
    taglib rubberband speexdsp libmpg123 flac vorbis vorbisenc vorbisfile ogg libpng libjpeg fftw3f)

find_library(HPDF_LIBRARY hpdf REQUIRED)
find_path(HPDF_INCLUDE_DIR hpdf.h REQUIRED)

set(ORT_ROOT ${CMAKE_SOURCE_DIR}/deps/onnxruntime)
if(NOT EXISTS ${ORT_ROOT}/lib/libonnxruntime.so.1)
    message(FATAL_ERROR "ONNX Runtime not found in ${ORT_ROOT}: run scripts/setup first")
endif()
add_library(onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(onnxruntime PROPERTIES
    IMPORTED_LOCATION ${ORT_ROOT}/lib/libonnxruntime.so.1
    IMPORTED_SONAME libonnxruntime.so.1
    INTERFACE_INCLUDE_DIRECTORIES ${ORT_ROOT}/include)

add_library(cadenzo_deps INTERFACE)
add_library(cadenzo::deps ALIAS cadenzo_deps)
target_include_directories(cadenzo_deps SYSTEM INTERFACE ${HPDF_INCLUDE_DIR})
target_link_libraries(cadenzo_deps INTERFACE
    PkgConfig::SYSDEPS ${HPDF_LIBRARY} ZLIB::ZLIB Eigen3::Eigen xtensor nlohmann_json::nlohmann_json
    onnxruntime Threads::Threads)
