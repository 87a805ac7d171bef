# Copies SRC to DST unless DST exists: the program's own database holds the
# user's data and is never overwritten by a rebuild.
if(NOT EXISTS "${DST}")
    get_filename_component(dir "${DST}" DIRECTORY)
    file(MAKE_DIRECTORY "${dir}")
    file(COPY_FILE "${SRC}" "${DST}")
    message(STATUS "Created ${DST}")
endif()
