# cmake -D FROM=<file> -D TO=<file> -P CorvantaCopyIfPresent.cmake
#
# Copies FROM to TO when FROM exists (and differs); without it, does nothing: a build that could
# not fetch FROM goes on without it.
cmake_policy(VERSION 3.25)
if(EXISTS "${FROM}")
    get_filename_component(dir "${TO}" DIRECTORY)
    file(MAKE_DIRECTORY "${dir}")
    file(COPY_FILE "${FROM}" "${TO}" ONLY_IF_DIFFERENT)
endif()
