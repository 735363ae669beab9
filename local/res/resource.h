// Resource identifiers of Velkan.
#pragma once

#define IDI_VELKAN 150
#define IDI_CONNECTED 202
#define IDI_DISABLED 203
#define IDR_TRAYMENU 102
#define IDD_SETTINGS 110
#define IDD_WAIT 146
#define IDD_STATUS 147
#define IDC_WAIT_TEXT 1095
#define IDC_WAIT_TITLE 1096
#define IDC_STATUS_LIST 1012
