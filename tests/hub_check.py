#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""An independent check of what Home Assistant shows of Kivo: a broker of its
own, kivo --record runs that restart, fall silent, alarm and die, and a
small stand-in for the hub that reads the discovery messages as Home
Assistant's MQTT sensor and binary sensor do (their documented keys as
voluptuous schemas, the value templates rendered with Jinja, expire_after,
availability).

Usage: hub_check.py KIVO WORKDIR
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import wave

import jinja2
import voluptuous as vol

KIVO, WORK = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])

# ---- Home Assistant's MQTT schemas, from the documented configuration keys.
SENSOR_CLASSES = {"temperature", "frequency", "voltage", "signal_strength", "duration", "humidity"}
BINARY_CLASSES = {"cold", "heat", "problem", "connectivity", "running", "safety"}
DEVICE = vol.Schema({
    vol.Required("identifiers"): [str], vol.Optional("name"): str, vol.Optional("manufacturer"): str,
    vol.Optional("model"): str, vol.Optional("sw_version"): str, vol.Optional("hw_version"): str,
    vol.Optional("configuration_url"): vol.Url(), vol.Optional("suggested_area"): str,
})
ORIGIN = vol.Schema({
    vol.Required("name"): str, vol.Optional("sw_version"): str, vol.Optional("support_url"): vol.Url(),
})
COMMON = {
    vol.Required("state_topic"): str, vol.Optional("name"): vol.Any(str, None), vol.Required("unique_id"): str,
    vol.Optional("availability_topic"): str, vol.Optional("payload_available"): str,
    vol.Optional("payload_not_available"): str, vol.Optional("device"): DEVICE, vol.Optional("origin"): ORIGIN,
    vol.Optional("value_template"): str, vol.Optional("entity_category"): vol.In(["config", "diagnostic"]),
    vol.Optional("icon"): vol.Match(r"^mdi:[a-z0-9-]+$"), vol.Optional("expire_after"): vol.All(int, vol.Range(min=0)),
    vol.Optional("qos"): vol.In([0, 1, 2]), vol.Optional("enabled_by_default"): bool,
    vol.Optional("force_update"): bool, vol.Optional("object_id"): str,
}
SENSOR = vol.Schema({
    **COMMON, vol.Optional("device_class"): vol.In(SENSOR_CLASSES), vol.Optional("unit_of_measurement"): str,
    vol.Optional("state_class"): vol.In(["measurement", "total", "total_increasing"]),
    vol.Optional("suggested_display_precision"): vol.All(int, vol.Range(min=0)),
})
BINARY_SENSOR = vol.Schema({
    **COMMON, vol.Optional("device_class"): vol.In(BINARY_CLASSES), vol.Optional("payload_on"): str,
    vol.Optional("payload_off"): str, vol.Optional("off_delay"): vol.All(int, vol.Range(min=0)),
})

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


# ---- The broker and what it carries.
def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Hub:
    """Subscribes to everything and keeps each topic's latest payload, as Home Assistant would see it."""

    def __init__(self, port):
        self.latest, self.arrived, self.lock = {}, {}, threading.Lock()
        self.proc = subprocess.Popen(["mosquitto_sub", "-p", str(port), "-t", "#", "-F", "%t\t%p"],
                                     stdout=subprocess.PIPE, text=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            topic, _, payload = line.rstrip("\n").partition("\t")
            with self.lock:
                self.latest[topic] = payload
                self.arrived[topic] = time.monotonic()

    def stop(self):
        self.proc.kill()
        self.proc.wait()

    def entities(self, prefix):
        """Every entity of the device under `prefix`: (component, config)."""
        with self.lock:
            items = list(self.latest.items())
        out = []
        for topic, payload in items:
            if topic.startswith("homeassistant/") and topic.endswith("/config") and payload:
                config = json.loads(payload)
                if config["state_topic"].startswith(prefix + "/"):
                    out.append((topic.split("/")[1], config))
        return out

    def shows(self, prefix, name):
        """What the hub shows for the entity called `name`: its state, 'unknown' or 'unavailable'."""
        for component, config in self.entities(prefix):
            if config["name"] != name:
                continue
            with self.lock:
                if self.latest.get(config["availability_topic"]) != config.get("payload_available", "online"):
                    return "unavailable"
                payload = self.latest.get(config["state_topic"])
                arrived = self.arrived.get(config["state_topic"], 0)
            if payload is None:
                return "unknown"
            if config.get("expire_after") and time.monotonic() - arrived > config["expire_after"]:
                return "unknown"
            rendered = jinja2.Environment().from_string(config["value_template"]).render(
                value_json=json.loads(payload)).strip()
            if component == "binary_sensor":
                return {"ON": "on", "OFF": "off"}.get(rendered, "unknown")
            return "unknown" if rendered in ("None", "") else rendered
        return "missing"


def wait_for(condition, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.05)
    check(False, what + " (waited %g s)" % seconds)
    return False


def kivo(port, topic, source, *extra, settings="fast.txt"):
    return subprocess.Popen([KIVO, "--record", source, "--every", "0:0:1", "--settings", settings, "--mqtt",
                             "mqtt://127.0.0.1:%d" % port, "--mqtt-topic", topic, *extra],
                            cwd=WORK, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)


def stderr_lines(proc, into):
    def read():
        for line in proc.stderr:
            into.append((time.monotonic(), line.rstrip("\n")))
    threading.Thread(target=read, daemon=True).start()


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    with open(os.path.join(WORK, "fast.txt"), "w", newline="") as f:
        f.write("26\r\n3332\r\n0\r\n2360\r\n4\r\n0\r\nEOF\r\n")
    with open(os.path.join(WORK, "slow.txt"), "w", newline="") as f:
        f.write("26\r\n3332\r\n0\r\n2360\r\n400\r\n0\r\nEOF\r\n")
    with wave.open(os.path.join(WORK, "silence.wav"), "wb") as w:
        w.setnchannels(1), w.setsampwidth(1), w.setframerate(44100)
        w.writeframes(bytes([128]) * 44100 * 2)
    port = free_port()
    with open(os.path.join(WORK, "broker.conf"), "w") as f:
        f.write("listener %d 127.0.0.1\nallow_anonymous true\npersistence false\n" % port)
    broker = subprocess.Popen(["mosquitto", "-c", os.path.join(WORK, "broker.conf")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    hub = None
    try:
        for _ in range(100):  # until the broker listens
            if subprocess.run(["mosquitto_pub", "-p", str(port), "-t", "probe", "-m", "x"],
                              stderr=subprocess.DEVNULL).returncode == 0:
                break
            time.sleep(0.1)
        hub = Hub(port)

        # A run at 22 C that ends cleanly.
        first = kivo(port, "check/cellar", "simulate:22", "--for", "0:0:3")
        first.wait(60)
        check(first.returncode == 0, "the first run ends with 0")
        entities = hub.entities("check/cellar")
        for component, config in entities:
            try:
                (SENSOR if component == "sensor" else BINARY_SENSOR)(config)
                check(True, "Home Assistant's %s schema takes '%s'" % (component, config["name"]))
            except vol.Invalid as e:
                check(False, "Home Assistant's %s schema refuses '%s': %s" % (component, config["name"], e))
        names = {config["name"] for _, config in entities}
        check({"Temperature", "Too cold", "Too hot", "No reading"} <= names, "the entities: %s" % sorted(names))
        check(hub.shows("check/cellar", "Temperature") == "unavailable", "after a clean end: unavailable")

        # The restart at another temperature: never the old reading as current.
        second = kivo(port, "check/cellar", "simulate:40", settings="slow.txt")
        wait_for(lambda: hub.shows("check/cellar", "Temperature") != "unavailable", 30, "the second run is online")
        shown = hub.shows("check/cellar", "Temperature")
        check(shown == "unknown", "after the restart, before its first sample: %s (not 22)" % shown)
        second.terminate()
        second.wait(20)

        # Silence: the temperature is unknown and "No reading" rings at once.
        said = []
        quiet = kivo(port, "check/silent", "silence.wav", "--alarm-quiet", "0:0:3")
        stderr_lines(quiet, said)
        wait_for(lambda: hub.shows("check/silent", "No reading") == "on", 30, "silence rings No reading")
        check(hub.shows("check/silent", "Temperature") == "unknown",
              "silence: the temperature is %s" % hub.shows("check/silent", "Temperature"))
        check(hub.shows("check/silent", "Signal valid") == "off", "silence: the signal is not valid")
        quiet.terminate()
        quiet.wait(20)

        # Too hot, with a sample a minute: the alarm comes when it rings, not with the next sample.
        said = []
        hot = subprocess.Popen([KIVO, "--record", "simulate:35", "--every", "0:1:0", "--settings", "fast.txt",
                                "--mqtt", "mqtt://127.0.0.1:%d" % port, "--mqtt-topic", "check/hot",
                                "--alarm-above", "30"], cwd=WORK, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
        stderr_lines(hot, said)
        if wait_for(lambda: any("alarm: too high" in line for _, line in said), 60, "the alarm rings"):
            rang = next(t for t, line in said if "alarm: too high" in line)
            wait_for(lambda: hub.shows("check/hot", "Too hot") == "on", 5, "Too hot reaches the hub")
            delay = hub.arrived.get("check/hot/alarm", 0) - rang
            check(delay < 2, "Too hot reached the hub %.2f s after it rang" % delay)
            check(hub.shows("check/hot", "Too cold") == "off", "Too cold stays off")
        # Killed: the broker says it for Kivo, and the hub shows it unavailable.
        hot.send_signal(signal.SIGKILL)
        hot.wait(10)
        wait_for(lambda: hub.shows("check/hot", "Temperature") == "unavailable", 10, "killed: unavailable")
    finally:
        if hub:
            hub.stop()
        broker.kill()
        broker.wait()
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
