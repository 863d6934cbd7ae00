# Warnings for the project's own targets. Imported targets (Qt, GStreamer, GoogleTest) come in
# through -isystem, so their headers neither warn nor fail the build.
option(PC_WARNINGS_AS_ERRORS "Fail the build on a warning in the project's own code" ON)
# A double passed where whole milliseconds are meant would be cut silently without it.
add_compile_options(-Wall -Wextra -Wfloat-conversion)
if(PC_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()
