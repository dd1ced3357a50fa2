# The verification dialog: a person proves who they are with a finger.
target_sources(dedal_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dlg_verifica.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dlg_verifica_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/finger_names.cpp
)
