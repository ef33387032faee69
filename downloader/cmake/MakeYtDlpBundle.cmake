# Builds an unsigned "yt-dlp.bundle" from an installed yt_dlp Python package: the package as a zipapp
# executable among the bundle's resources, and an Info.plist with its version as an integer.
# Variables: PACKAGE_DIR, PYTHON, BUNDLE, STAGING, VERSION_TEXT, VERSION_NUMBER, INFO_TEMPLATE.
file(REMOVE_RECURSE ${STAGING} ${BUNDLE})
file(MAKE_DIRECTORY ${STAGING} ${BUNDLE}/Contents/Resources)
file(COPY ${PACKAGE_DIR} DESTINATION ${STAGING} PATTERN __pycache__ EXCLUDE)
file(WRITE ${STAGING}/__main__.py "import yt_dlp\n\nif __name__ == '__main__':\n    yt_dlp.main()\n")
execute_process(COMMAND ${PYTHON} -m zipapp ${STAGING} -c -p ${PYTHON} -o ${BUNDLE}/Contents/Resources/yt-dlp
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Making the yt-dlp zipapp failed: ${result}")
endif()
file(CHMOD ${BUNDLE}/Contents/Resources/yt-dlp PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file(${INFO_TEMPLATE} ${BUNDLE}/Contents/Info.plist @ONLY)
file(CHMOD ${BUNDLE}/Contents/Info.plist PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(REMOVE_RECURSE ${STAGING})
