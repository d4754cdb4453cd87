# Run at install time: writes share/varnex/varnex.cfg for the prefix that is
# being installed to (which may differ from the one configured).
# In: VARNEX_CFG_TEMPLATE (data/varnex.cfg.in), CMAKE_INSTALL_PREFIX.
function(quote out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()
set(share "${CMAKE_INSTALL_PREFIX}/share/varnex")
quote(VARNEX_CFG_MSG "${share}/varnex.msg")
quote(VARNEX_CFG_MPF "${share}/parts")
quote(VARNEX_CFG_SHARE "${share}/")
quote(VARNEX_CFG_BIN "${CMAKE_INSTALL_PREFIX}/bin/")
configure_file("${VARNEX_CFG_TEMPLATE}" "$ENV{DESTDIR}${share}/varnex.cfg" @ONLY)
message(STATUS "Installing: $ENV{DESTDIR}${share}/varnex.cfg")
