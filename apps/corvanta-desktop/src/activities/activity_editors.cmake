# The properties panel of an activity's detail with its scheduling and recurrence editors, and
# the QML module "Corvanta.ActivityEditors" (qml/activities/ActivityProperties*.qml); the repeat
# and duration presets the editors and the list screen share.
qt_add_library(desktop_activity_editors STATIC)
target_link_libraries(desktop_activity_editors PUBLIC Qt6::Quick desktop_models desktop_records
                                               desktop_ui core_api
                                               PRIVATE corvanta_warnings corvanta_sanitizers)
set(activity_editors_qml_files ActivityPropertiesPanel.qml ActivityPropertiesScheduling.qml
                               ActivityPropertiesRepeats.qml)
set(activity_editors_qml_paths)
foreach(f ${activity_editors_qml_files})
    set_source_files_properties(${activities_qml_dir}/${f} PROPERTIES QT_RESOURCE_ALIAS ${f})
    list(APPEND activity_editors_qml_paths ${activities_qml_dir}/${f})
endforeach()
qt_add_qml_module(desktop_activity_editors
    URI Corvanta.ActivityEditors
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/Corvanta/ActivityEditors
    NO_PLUGIN
    SOURCES activity_list_presets.cpp activity_list_presets.hpp
            activity_properties.cpp activity_properties.hpp recurrence_editor.cpp
            recurrence_editor.hpp scheduling_editor.cpp scheduling_editor.hpp
    QML_FILES ${activity_editors_qml_paths})
desktop_qml_generated_sources(desktop_activity_editors)

# The panel's choices, the timeframes and event times, the repeat rules' round trips.
desktop_add_test(desktop_activity_editors_test GROUP 2 SOURCES activity_editors_test.cpp
                 LIBS desktop_activity_editors)
# The panel's QML per type, the read-only repeat editor and the date popup, light and dark.
desktop_add_test(desktop_activity_properties_scene_test GROUP 3
                 SOURCES activity_properties_scene_test.cpp
                 LIBS desktop_activity_editors ICU::uc ICU::i18n)

# The list screen reads the presets defined here.
target_link_libraries(desktop_activities PUBLIC desktop_activity_editors)
