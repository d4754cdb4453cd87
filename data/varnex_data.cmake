# CMake hooks of the product-data pipeline (see data/README.md):
#   varnex_data_target(<target>)   make varnex_data build a subfolder's files
#   varnex_test_partsdb(<target> DIR <dir> PARTS ... FLOWS ...)
#                                  a test-only parts database and configuration
# Include this file from any CMakeLists.txt that calls them.
include_guard(GLOBAL)

# A configuration value written so that the reader takes it back unchanged:
# backslashes and quotes escaped, the whole in double quotes.
function(varnex_cfg_quote out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

# Write a configuration file from data/varnex.cfg.in.
function(varnex_write_cfg path msg mpfbase sharedir bindir)
  varnex_cfg_quote(VARNEX_CFG_MSG "${msg}")
  varnex_cfg_quote(VARNEX_CFG_MPF "${mpfbase}")
  varnex_cfg_quote(VARNEX_CFG_SHARE "${sharedir}/")
  varnex_cfg_quote(VARNEX_CFG_BIN "${bindir}/")
  configure_file(${CMAKE_SOURCE_DIR}/data/varnex.cfg.in ${path} @ONLY)
endfunction()

function(varnex_data_target target)
  set_property(GLOBAL APPEND PROPERTY VARNEX_DATA_TARGETS ${target})
endfunction()

function(varnex_test_partsdb target)
  cmake_parse_arguments(TP "" "DIR" "PARTS;FLOWS" ${ARGN})
  if(NOT TP_DIR)
    message(FATAL_ERROR "varnex_test_partsdb(${target}): DIR is required")
  endif()
  set(srcs)
  foreach(f IN LISTS TP_PARTS TP_FLOWS)
    get_filename_component(f "${f}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND srcs "${f}")
  endforeach()
  file(MAKE_DIRECTORY ${TP_DIR})
  add_custom_command(
    OUTPUT ${TP_DIR}/parts.mpf ${TP_DIR}/parts.fxt
    COMMAND mkpartsdb ${TP_DIR}/parts ${srcs}
    DEPENDS mkpartsdb ${srcs}
    COMMENT "Building test parts database ${TP_DIR}/parts"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${TP_DIR}/parts.mpf ${TP_DIR}/parts.fxt)
  varnex_write_cfg(${TP_DIR}/varnex.cfg ${VARNEX_SHARE_DIR}/varnex.msg ${TP_DIR}/parts
                   ${VARNEX_SHARE_DIR} ${VARNEX_BIN_DIR})
endfunction()
