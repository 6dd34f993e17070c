# Debian's split OpenCV packages (core, imgproc, imgcodecs) ship neither a CMake package nor a .pc file:
# find the headers and libraries and make one imported target per module.
find_path(ORN_OPENCV_INCLUDE opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
foreach(module core imgproc imgcodecs)
  find_library(ORN_OPENCV_${module} opencv_${module} REQUIRED)
  add_library(OpenCV::${module} UNKNOWN IMPORTED)
  set_target_properties(OpenCV::${module} PROPERTIES
    IMPORTED_LOCATION ${ORN_OPENCV_${module}}
    INTERFACE_INCLUDE_DIRECTORIES ${ORN_OPENCV_INCLUDE})
endforeach()
