# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the AppStream metainfo (and the Debian copyright file) from their
# templates. Included by the build; a test runs it on its own as well:
#   cmake -DKIVO_OUT_DIR=DIR -DKIVO_APPSTREAM_ID=ID -DPROJECT_VERSION=V -DKIVO_RELEASE_DATE=YYYY-MM-DD
#         [-DKIVO_HOMEPAGE=URL] -P data/metainfo.cmake
# The web addresses go in only when the build knows them: Kivo has none to invent.
if(NOT DEFINED KIVO_SOURCE_DIR)
  set(KIVO_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/..)
endif()
if(NOT DEFINED KIVO_PACKAGE_CONTACT)
  set(KIVO_PACKAGE_CONTACT "Kivo developers <kivo@localhost>")
endif()

set(KIVO_METAINFO_LICENSE "")
if(KIVO_LICENSE)
  set(KIVO_METAINFO_LICENSE "  <project_license>${KIVO_LICENSE}</project_license>\n")
  set(KIVO_LICENSE_NAME "${KIVO_LICENSE}")
  set(KIVO_LICENSE_TEXT " See /usr/share/common-licenses/ or the licence's own text.")
  if(KIVO_LICENSE STREQUAL "GPL-3.0-or-later")
    # Debian's own name for it, and the notice its policy asks for.
    set(KIVO_LICENSE_NAME "GPL-3+")
    string(CONCAT KIVO_LICENSE_TEXT
           " This program is free software: you can redistribute it and/or modify\n"
           " it under the terms of the GNU General Public License as published by\n"
           " the Free Software Foundation, either version 3 of the License, or\n"
           " (at your option) any later version.\n"
           " .\n"
           " This program is distributed in the hope that it will be useful,\n"
           " but WITHOUT ANY WARRANTY; without even the implied warranty of\n"
           " MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the\n"
           " GNU General Public License for more details.\n"
           " .\n"
           " On Debian systems, the complete text of the GNU General Public License\n"
           " version 3 can be found in \"/usr/share/common-licenses/GPL-3\".")
  endif()
else()
  set(KIVO_LICENSE_NAME "none")
  set(KIVO_LICENSE_TEXT " The Kivo developers have not chosen a licence yet; until they do, all rights\n are reserved.")
endif()

set(KIVO_METAINFO_URLS "")
if(KIVO_HOMEPAGE)
  string(REGEX REPLACE "/$" "" home "${KIVO_HOMEPAGE}")
  string(APPEND KIVO_METAINFO_URLS "  <url type=\"homepage\">${home}</url>\n")
  if(KIVO_SUPPORT_URL)
    string(APPEND KIVO_METAINFO_URLS "  <url type=\"bugtracker\">${KIVO_SUPPORT_URL}</url>\n")
  endif()
  # The guide's pictures, as the homepage serves them.
  string(APPEND KIVO_METAINFO_URLS "  <screenshots>\n")
  foreach(shot "main-temperature.png|The reading on the dial" "recorder.png|The recorder logging and plotting"
               "main-alarm.png|An alarm above a limit")
    string(REPLACE "|" ";" shot "${shot}")
    list(GET shot 0 file)
    list(GET shot 1 caption)
    if(file STREQUAL "main-temperature.png")
      string(APPEND KIVO_METAINFO_URLS "    <screenshot type=\"default\">\n")
    else()
      string(APPEND KIVO_METAINFO_URLS "    <screenshot>\n")
    endif()
    string(APPEND KIVO_METAINFO_URLS "      <caption>${caption}</caption>\n"
                                      "      <image>${home}/docs/${file}</image>\n    </screenshot>\n")
  endforeach()
  string(APPEND KIVO_METAINFO_URLS "  </screenshots>\n")
endif()

configure_file(${KIVO_SOURCE_DIR}/data/kivo.metainfo.xml.in ${KIVO_OUT_DIR}/${KIVO_APPSTREAM_ID}.metainfo.xml @ONLY)
configure_file(${KIVO_SOURCE_DIR}/data/copyright.in ${KIVO_OUT_DIR}/copyright @ONLY)
