"""The application manifest (RT_MANIFEST 1) of a launcher, read with the
standard library's XML parser and compared with what it must declare.

    manifest_reasons(data, level="asInvoker", dpi="unaware", code_page="windows-1252") -> [reason, ...]

The product check, the packaging tool's checks and the end-to-end harness
all judge manifests through this module.
"""

import xml.etree.ElementTree as ET

RT_MANIFEST = 24
ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPATIBILITY = "urn:schemas-microsoft-com:compatibility.v1"
SETTINGS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
SETTINGS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"
SETTINGS_2019 = "http://schemas.microsoft.com/SMI/2019/WindowsSettings"

# Windows 7, 8, 8.1 and 10/11, as Microsoft's documentation lists them.
SUPPORTED_OS = ["{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"]
# dpi_awareness -> (dpiAware text, dpiAwareness text or None)
DPI = {"unaware": ("false", None), "system": ("true", None),
       "per-monitor": ("true/pm", "PerMonitorV2, PerMonitor")}


def manifest_reasons(data, level="asInvoker", dpi="unaware", code_page="windows-1252"):
    """What is wrong with the manifest's bytes; empty when it is well-formed
    UTF-8 XML declaring this execution level, DPI awareness and code page
    (activeCodePage UTF-8 in windowsSettings, or none), Windows 7 to 11 and
    common controls 6."""
    try:
        root = ET.fromstring(data.decode("utf-8"))
    except (UnicodeDecodeError, ET.ParseError) as err:
        return [f"manifest is not well-formed UTF-8 XML: {err}"]
    reasons = []
    if root.tag != f"{{{ASM_V1}}}assembly" or root.get("manifestVersion") != "1.0":
        reasons.append(f"manifest root is {root.tag} (version {root.get('manifestVersion')})")
    levels = root.findall(f".//{{{ASM_V3}}}requestedExecutionLevel")
    if [(e.get("level"), e.get("uiAccess")) for e in levels] != [(level, "false")]:
        reasons.append(f"execution level {[(e.get('level'), e.get('uiAccess')) for e in levels]}, "
                       f"expected {level} without uiAccess")
    systems = [e.get("Id") for e in root.findall(f".//{{{COMPATIBILITY}}}supportedOS")]
    if systems != SUPPORTED_OS:
        reasons.append(f"supportedOS {systems}")
    controls = [e.attrib for e in root.findall(f".//{{{ASM_V1}}}dependentAssembly/{{{ASM_V1}}}assemblyIdentity")]
    wanted = {"type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
              "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"}
    if controls != [wanted]:
        reasons.append(f"dependencies {controls}, expected common controls 6")
    aware, awareness = DPI[dpi]
    got_aware = [e.text for e in root.findall(f".//{{{SETTINGS_2005}}}dpiAware")]
    got_awareness = [e.text for e in root.findall(f".//{{{SETTINGS_2016}}}dpiAwareness")]
    if got_aware != [aware] or got_awareness != ([awareness] if awareness else []):
        reasons.append(f"DPI: dpiAware {got_aware}, dpiAwareness {got_awareness}; expected {dpi}")
    pages = [e.text for e in root.findall(f"./{{{ASM_V3}}}application/{{{ASM_V3}}}windowsSettings/"
                                          f"{{{SETTINGS_2019}}}activeCodePage")]
    if pages != (["UTF-8"] if code_page == "utf-8" else []) or len(root.findall(f".//{{{SETTINGS_2019}}}activeCodePage")) != len(pages):
        reasons.append(f"activeCodePage {pages}; expected {code_page}")
    return reasons
