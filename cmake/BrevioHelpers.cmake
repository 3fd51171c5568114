# Compiles a version block into an executable (read back by VersionResource).
function(brevio_add_version_resource target description)
    set(VR_TARGET ${target})
    set(VR_DESCRIPTION "${description}")
    set(VR_COMPANY "The Brevio developers")
    set(VR_COPYRIGHT "Copyright (C) 2026 The Brevio developers")
    set(VR_TRADEMARKS "Brevio")
    set(VR_COMMENTS "Serverless messenger for the local network")
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_VersionResource.cpp)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionResource.cpp.in ${out} @ONLY)
    target_sources(${target} PRIVATE ${out})
endfunction()

# The program folder of the Debian package, below its prefix /usr.
set(BREVIO_PACKAGE_PROGRAM_DIR lib/brevio)

# Lays files of the source tree into the program folder of the build (${BREVIO_OUTPUT_DIR}/<subdir>)
# as part of `target` (edits follow), and installs them beside the program (and into the program
# folder of the package, see resources/package).
function(brevio_program_files target subdir)
    set(outputs)
    foreach(source ${ARGN})
        get_filename_component(name ${source} NAME)
        set(out ${BREVIO_OUTPUT_DIR}/${subdir}/${name})
        add_custom_command(OUTPUT ${out}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${BREVIO_OUTPUT_DIR}/${subdir}
            COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${out}
            DEPENDS ${source}
            COMMENT "Copying ${subdir}/${name}"
            VERBATIM)
        list(APPEND outputs ${out})
    endforeach()
    add_custom_target(${target} ALL DEPENDS ${outputs})
    install(FILES ${ARGN} DESTINATION ${subdir})
    install(FILES ${ARGN} DESTINATION ${BREVIO_PACKAGE_PROGRAM_DIR}/${subdir}
        COMPONENT package EXCLUDE_FROM_ALL)
endfunction()
