# A DLL standing in for the card issuer's must export its functions exactly
# as the vendor's does: bare names. MinGW names a __stdcall export Name@8
# unless the linker strips the decoration, and GetProcAddress("ControlBuzzer")
# would then find nothing.
function(veltrane_plain_exports target)
  if(WIN32)
    target_link_options(${target} PRIVATE -Wl,--kill-at)
    set_target_properties(${target} PROPERTIES PREFIX "")
  endif()
endfunction()
