# The fuzz targets and the libraries each needs; read by fuzz/ (the libFuzzer build) and by
# tests/fuzz/ (the replay in the unit tests).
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
