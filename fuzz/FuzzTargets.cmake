# The fuzz targets, the libraries each needs and the sources of the reader each is for (the files
# tools/fuzz --coverage measures); read by fuzz/ (the libFuzzer build) and by tests/fuzz/ (the replay
# in the unit tests).
set(KORVEL_FUZZ_TARGETS
    archive
    collection
    section_file
    msg_table
    expression
    lookup_archive
    lookup_expand
    break_buf
    trace_buf
    registry_file
    symbol_tables
    trace_table
    result_archive
    prog_image
    project_files
    link_frames
    sim_controller
    plccomm_l1
    assembler
    assemble_line
    plccomm_l2
    program_files
    main_file
    library_file
    panel_file
    panel_import
    automation_transport
    local_transport
    udp_gateway
    watch_banks
    watch_expression
    transfer_stream
    prg_file
    bih_file
    install_script
    control_file
    highlighters
    il_networks
    module_data
    editor_sections
    desktop_file
    inspector_record
)
set(KORVEL_FUZZ_LIBS_archive korvel_kvutils)
set(KORVEL_FUZZ_LIBS_collection korvel_kvutils)
set(KORVEL_FUZZ_LIBS_section_file korvel_kvutils)
set(KORVEL_FUZZ_LIBS_msg_table korvel_kvutils)
set(KORVEL_FUZZ_LIBS_expression korvel_kvutils)
set(KORVEL_FUZZ_LIBS_lookup_archive korvel_lookup)
set(KORVEL_FUZZ_LIBS_lookup_expand korvel_lookup)
set(KORVEL_FUZZ_LIBS_break_buf korvel_debugger)
set(KORVEL_FUZZ_LIBS_trace_buf korvel_debugger)
set(KORVEL_FUZZ_LIBS_registry_file korvel_win)
set(KORVEL_FUZZ_LIBS_symbol_tables korvel_symbmngr)
set(KORVEL_FUZZ_LIBS_trace_table korvel_compiler)
set(KORVEL_FUZZ_LIBS_result_archive korvel_compiler)
set(KORVEL_FUZZ_LIBS_prog_image korvel_compiler)
set(KORVEL_FUZZ_LIBS_project_files korvel_projects korvel_vcl_api)
set(KORVEL_FUZZ_LIBS_link_frames korvel_commservers)
set(KORVEL_FUZZ_LIBS_sim_controller korvel_simulator)
set(KORVEL_FUZZ_LIBS_plccomm_l1 korvel_plccomm korvel_simulator korvel_vcl_api)
set(KORVEL_FUZZ_LIBS_assembler korvel_compiler)
set(KORVEL_FUZZ_LIBS_assemble_line korvel_compiler)
set(KORVEL_FUZZ_LIBS_plccomm_l2 korvel_plccomm korvel_simulator korvel_vcl_api)
set(KORVEL_FUZZ_LIBS_program_files korvel_compiler)
set(KORVEL_FUZZ_LIBS_main_file korvel_projects korvel_vcl_api)
set(KORVEL_FUZZ_LIBS_library_file korvel_compiler)
set(KORVEL_FUZZ_LIBS_panel_file korvel_panels)
set(KORVEL_FUZZ_LIBS_panel_import korvel_panels)
set(KORVEL_FUZZ_LIBS_automation_transport korvel_com)
set(KORVEL_FUZZ_LIBS_local_transport korvel_com)
set(KORVEL_FUZZ_LIBS_udp_gateway korvel_korvelplc_gateway)
set(KORVEL_FUZZ_LIBS_watch_banks korvel_dataviews korvel_vcl_api)
set(KORVEL_FUZZ_LIBS_watch_expression korvel_dataviews)
set(KORVEL_FUZZ_LIBS_transfer_stream korvel_options)
set(KORVEL_FUZZ_LIBS_prg_file korvel_operations korvel_compiler korvel_symbmngr korvel_projects)
set(KORVEL_FUZZ_LIBS_bih_file korvel_ladder korvel_kvutils korvel_vcl_api)
set(KORVEL_FUZZ_LIBS_install_script korvel_setup)
set(KORVEL_FUZZ_LIBS_control_file korvel_setup)
set(KORVEL_FUZZ_LIBS_highlighters korvel_editor korvel_synedit_api)
set(KORVEL_FUZZ_LIBS_il_networks korvel_ladder korvel_kvutils korvel_vcl_api)
set(KORVEL_FUZZ_LIBS_module_data korvel_operations)
set(KORVEL_FUZZ_LIBS_editor_sections korvel_editor korvel_debugger korvel_kvutils)
set(KORVEL_FUZZ_LIBS_desktop_file korvel_shell korvel_vcl_api)
set(KORVEL_FUZZ_LIBS_inspector_record korvel_debugger_model korvel_kvutils)

# The reader each target is for.
set(KORVEL_FUZZ_READERS_archive src/kvutils/KvArchive.cpp)
set(KORVEL_FUZZ_READERS_collection src/kvutils/KvTCollection.h src/kvutils/KvTPtrCollection.h)
set(KORVEL_FUZZ_READERS_section_file src/kvutils/SectionFileTokenizer.cpp)
set(KORVEL_FUZZ_READERS_msg_table src/kvutils/KvMsgTable.cpp)
set(KORVEL_FUZZ_READERS_expression src/kvutils/KvExpression.cpp)
set(KORVEL_FUZZ_READERS_lookup_archive src/compiler/lookup/KvLookupTableArchive.cpp)
set(KORVEL_FUZZ_READERS_lookup_expand src/compiler/lookup/KvLookupTableExpand.cpp)
set(KORVEL_FUZZ_READERS_break_buf src/debugger/RlyBreakBuf.cpp)
set(KORVEL_FUZZ_READERS_trace_buf src/debugger/TraceBuf.cpp)
set(KORVEL_FUZZ_READERS_registry_file src/platform/win/RegistryFile.cpp)
set(KORVEL_FUZZ_READERS_symbol_tables src/symbmngr/KvSymbolTables.cpp)
set(KORVEL_FUZZ_READERS_trace_table src/compiler/TraceClass.cpp)
set(KORVEL_FUZZ_READERS_result_archive src/compiler/CompileResults.cpp)
set(KORVEL_FUZZ_READERS_prog_image src/compiler/ProgSpaceClass.cpp src/compiler/ProgSpaceStr.cpp)
set(KORVEL_FUZZ_READERS_project_files src/projects/KvProjectGroup.cpp src/projects/PlcProjectFile.cpp
    src/projects/KvPrjMngrSection.cpp)
set(KORVEL_FUZZ_READERS_link_frames src/platform/commservers/LinkFrames.cpp)
set(KORVEL_FUZZ_READERS_sim_controller src/platform/commservers/sim/SimController.cpp)
set(KORVEL_FUZZ_READERS_plccomm_l1 src/plccomm/TQl380l1.cpp)
set(KORVEL_FUZZ_READERS_assembler src/compiler/InputBuffer.cpp src/compiler/Compiler380Reader.cpp src/compiler/Compiler380Directives.cpp src/compiler/Compiler380Macros.cpp src/compiler/Compiler380Assembler.cpp)
set(KORVEL_FUZZ_READERS_assemble_line src/compiler/Compiler380Assembler.cpp)
set(KORVEL_FUZZ_READERS_plccomm_l2 src/plccomm/TQl380l2.cpp)
set(KORVEL_FUZZ_READERS_program_files src/compiler/ProgramFiles.cpp)
set(KORVEL_FUZZ_READERS_main_file src/projects/KvMainFileDirectives.cpp)
set(KORVEL_FUZZ_READERS_library_file src/compiler/KvTarnLibrary.cpp)
set(KORVEL_FUZZ_READERS_panel_file src/panels/KvPanelData.cpp)
set(KORVEL_FUZZ_READERS_panel_import src/panels/KvPanImport.cpp)
set(KORVEL_FUZZ_READERS_automation_transport src/platform/com/DispatchWire.cpp src/platform/com/SlotMarshal.cpp)
set(KORVEL_FUZZ_READERS_local_transport src/platform/com/LocalConnection.cpp src/platform/com/LocalTransport.cpp)
set(KORVEL_FUZZ_READERS_udp_gateway src/plugins/korvelplc/KvEthernetCommunication.cpp)
set(KORVEL_FUZZ_READERS_watch_banks src/dataviews/KvWatch2BankFile.cpp)
set(KORVEL_FUZZ_READERS_watch_expression src/dataviews/KvSymbolAnalyser.cpp src/dataviews/KvSymbolWatcher.cpp)
set(KORVEL_FUZZ_READERS_transfer_stream src/options/KvTransferStream.cpp)
set(KORVEL_FUZZ_READERS_prg_file src/operations/KvCompiledProgram.cpp)
set(KORVEL_FUZZ_READERS_bih_file src/ladder/iec/KvBIHScanner.cpp)
set(KORVEL_FUZZ_READERS_install_script src/setup/KvComponentTree.cpp src/setup/KvScriptReading.cpp)
set(KORVEL_FUZZ_READERS_control_file src/setup/KvControlFile.cpp)
set(KORVEL_FUZZ_READERS_highlighters src/editor/highlighters/TSynTarnBaseSyn.cpp src/editor/highlighters/TSynMultiIECSyn.cpp)
set(KORVEL_FUZZ_READERS_il_networks src/ladder/iec/KvLadderScheme.cpp src/ladder/iec/KvLadderLayout.cpp)
set(KORVEL_FUZZ_READERS_module_data src/operations/KvHardwareData.cpp)
set(KORVEL_FUZZ_READERS_editor_sections src/editor/KvClosedTextEditorCol.cpp src/editor/TxSynDebugInfo.cpp
    src/debugger/KvCompactTrapObject.cpp)
set(KORVEL_FUZZ_READERS_desktop_file src/shell/KvDesktopFile.cpp src/shell/KvDockLayout.cpp src/shell/KvDockPlacement.cpp)
set(KORVEL_FUZZ_READERS_inspector_record src/debugger/model/KvSavedPouInspectorText.cpp)
