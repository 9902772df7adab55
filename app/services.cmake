# The interface language catalogues (":/translations") go with the application.
target_link_libraries(velmora_app_core PUBLIC velmora_resources)
