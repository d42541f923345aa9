# Run at install time, after the program is in place (by "cmake --install" and by cpack, both
# under the prefix and DESTDIR they are given): strips the program as Debian's dh_strip strips
# one, of its symbols and debugging sections and of the .comment and .note sections that
# nothing reads at run time, which a plain "strip" keeps. hdrmend_strip and hdrmend_bindir are
# set by the install rule before it.
cmake_path(ABSOLUTE_PATH hdrmend_bindir BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
           OUTPUT_VARIABLE program)
set(program "$ENV{DESTDIR}${program}/hdrmend")
message(STATUS "Stripping: ${program}")
execute_process(COMMAND "${hdrmend_strip}" --remove-section=.comment --remove-section=.note
                        "${program}" COMMAND_ERROR_IS_FATAL ANY)
