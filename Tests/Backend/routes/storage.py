"""The data storage (/datastorage) and title storage (/titlestorage) services.

Data storage keeps, per (deployment, product user), the files with their bytes, MD5, size and time, and a throttling
record. GET /v2/access/deployment/{D}/private/{U}/{slug} (the slug one segment, a "/" in it encoded) lists one
file, or the whole folder for an empty slug, each with both links (a file not yet written has links only); its
metadata ("hash" lower-case hex, "lastModified", "size") comes only with "full=true". POST /v1/copy {"source",
"target", "copyMetadata"} copies one stored file; DELETE /v1/data/deployment/{D}/private/{U}/{slug} deletes one. Every
data-storage route serves only the bearer's own product user: any other folder answers 403 with an "errorCode", a
token the backend does not hold (unknown, revoked or expired) 401.
Links are "/blob/{token}" of this backend, the token an HMAC over verb, path and expiry (no bearer needed there).
Title storage: POST /v2/match/deployment/{D}/titlestorage/?getDuration=N {"files": [...]} and POST
/v2/tag/deployment/{D}/titlestorage/?getDuration=N {"tags": [...]} list the product's published files named, or
carrying any of the tags, each with its read link and metadata ("hash" lower-case MD5, "size"); both need a bearer
token this backend issued.

Control: PUT /control/datastorage/file {"deployment", "user", "name", "base64"} places a file's bytes for a user;
PUT /control/datastorage/throttling {"deployment", "user", "record"} replaces a user's throttling record; POST
/control/datastorage/files {"deployment", "user"} lists a user's files (with "withData" true, each with its "base64"); POST /control/datastorage/token {"user"} issues a
bearer token of a product user; PUT /control/titlestorage publishes, replaces or retags a title file {"path", "text" or
"base64", "tags"}, with "key" (64 hex digits) the text is first made a title file (AES-256-GCM with that raw key,
"headerSize" 42 unless given), and answers {"base64", "md5"} of what it stores; DELETE /control/titlestorage {"path"}
withdraws one; PUT
/control/storage-throttling replaces the default throttling record. Failures of the next requests come from
/control/inject on the routes named below."""
import base64
import datetime
import hashlib
import hmac
import json
import asyncio
import os
import secrets
import struct
import tempfile
import time
from urllib.parse import unquote

from aiohttp import web
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

from routes import accounts as shared
from routes import kept

DATA_PREFIX = "/datastorage"
TITLE_PREFIX = "/titlestorage"
# The key the links are signed with; a restart in place keeps it, so links given before still work.
LINK_KEY = {"key": secrets.token_bytes(32)}
DEFAULT_THROTTLING = {"folderThrottled": False, "maxFileSizeBytes": 200 * 1024 * 1024,
                      "maxFolderSizeBytes": 400 * 1024 * 1024, "maxFileCount": 1000}


def iso(moment):
    return moment.strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"


def now():
    return datetime.datetime.now(datetime.timezone.utc)


def not_found(what):
    return web.json_response({"errorCode": "errors.com.vaverazid.common.not_found", "errorMessage": what + " not found",
                              "numericErrorCode": 1004}, status=404)


def forbidden():
    return web.json_response({"errorCode": "errors.com.vaverazid.common.missing_permission",
                              "errorMessage": "The folder belongs to another product user",
                              "numericErrorCode": 1023}, status=403)


def split_path(request, prefix):
    """(appname, folder, slug) from the raw path after prefix, each segment decoded on its own."""
    raw = request.rel_url.raw_path[len(prefix):].split("/")
    if len(raw) < 3:
        return None
    segments = [unquote(part) for part in raw]
    return "/".join(segments[:-2]), segments[-2], segments[-1]


def split_data_path(request, prefix):
    """(appname, folder, slug) of "deployment/D/private/U/slug" after prefix: the application and the folder part are
    two path segments each, the slug exactly one (a "/" inside a file name arrives as %2F); None for any other shape."""
    raw = request.rel_url.raw_path[len(prefix):].split("/")
    if len(raw) != 5:
        return None
    segments = [unquote(part) for part in raw]
    return segments[0] + "/" + segments[1], segments[2] + "/" + segments[3], segments[4]


def sign(verb, path, expires):
    text = "%s\n%s\n%d" % (verb, path, expires)
    return hmac.new(LINK_KEY["key"], text.encode(), hashlib.sha256).hexdigest()


def make_link(state, verb, path, seconds):
    expires = int(now().timestamp()) + max(int(seconds), 0)
    payload = base64.urlsafe_b64encode(json.dumps([verb, path, expires]).encode()).decode().rstrip("=")
    token = payload + "." + sign(verb, path, expires)
    return {"url": state.base_url + "/blob/" + token,
            "expiresAt": iso(datetime.datetime.fromtimestamp(expires, datetime.timezone.utc))}


def read_link(token):
    """(verb, path) of a valid, unexpired link token, or None."""
    payload, _, signature = token.partition(".")
    try:
        verb, path, expires = json.loads(base64.urlsafe_b64decode(payload + "=" * (-len(payload) % 4)))
    except (ValueError, TypeError):
        return None
    if not hmac.compare_digest(signature, sign(verb, path, expires)) or expires < now().timestamp():
        return None
    return verb, path


class Folder:
    """One product user's files in one deployment."""

    def __init__(self):
        self.files = {}   # name -> {"data", "md5", "size", "lastModified"}
        self.throttling = None

    def put(self, name, data, moment=None):
        self.files[name] = {"data": data, "md5": hashlib.md5(data).hexdigest(), "size": len(data),
                            "lastModified": iso(moment or now())}


class Store:
    def __init__(self):
        self.folders = {}  # (deployment, product user) -> Folder
        # Title files and other services' blobs (achievement icons): full path -> {"data", "lastModified", "tags"}.
        self.files = {}
        self.throttling = dict(DEFAULT_THROTTLING)
        self.blob_modes = []  # how the next blob GETs are served, first first

    def link(self, state, path, mode, seconds):
        return make_link(state, mode.upper(), path, seconds)

    def folder(self, deployment, user):
        return self.folders.setdefault((deployment, user), Folder())

    def data_file(self, path):
        """(folder, name) of a full data-storage path "deployment/D/private/U/N", or None."""
        parts = path.split("/", 4)
        if len(parts) != 5 or parts[0] != "deployment" or parts[2] != "private" or not parts[4]:
            return None
        return self.folder(parts[1], parts[3]), parts[4]


def title_file(text, key_hex, header_size=42):
    """A title storage file: magic 0x789C, version 1, header size, IV, tag, length, reserved bytes, ciphertext."""
    iv = secrets.token_bytes(12)
    sealed = AESGCM(bytes.fromhex(key_hex)).encrypt(iv, text, None)
    body, tag = sealed[:-16], sealed[-16:]
    header = struct.pack("<HHh", 0x789C, 1, header_size) + iv + tag + struct.pack("<q", len(body))
    return header + bytes(header_size - 42) + body


def duration(request, name, default):
    text = request.query.get(name)
    if text is None:
        return default
    try:
        return int(text)
    except ValueError:
        return default


def setup(app, state):
    store = Store()
    state.storage = store
    accounts = shared.get(state)

    def reset():
        store.folders.clear()
        store.throttling = dict(DEFAULT_THROTTLING)
        store.blob_modes.clear()
    state.clear_hooks.append(reset)

    # A restart keeps the players' files and the links' key; the title files come again with the set-up.
    def dump_folder(folder):
        return {"throttling": folder.throttling,
                "files": {name: dict(stored, data=base64.b64encode(stored["data"]).decode())
                          for name, stored in folder.files.items()}}

    def load_folder(given):
        folder = Folder()
        folder.throttling = given["throttling"]
        folder.files = {name: dict(stored, data=base64.b64decode(stored["data"]))
                        for name, stored in given["files"].items()}
        return folder

    def load(given):
        LINK_KEY["key"] = bytes.fromhex(given["linkKey"])
        kept.replace(store.folders, given["folders"], load_folder)
    state.keep("datastorage", lambda: {"linkKey": LINK_KEY["key"].hex(),
                                       "folders": kept.rows(store.folders, dump_folder)}, load)

    def refused_bearer(request):
        """A 401 answer when the request carries no live product-user token of this backend, else None."""
        record = accounts.bearer(request)
        if record and record.get("kind") == "tav_access" and record.get("active") and \
                record.get("expires", 0) >= time.time():
            return None
        return web.json_response({"errorCode": "errors.com.vaverazid.common.authentication.token_invalid",
                                  "errorMessage": "A bearer token is required", "numericErrorCode": 1032},
                                 status=401)

    def owner(request, appname, folder):
        """The (deployment, product user) the bearer may reach through this folder, or None."""
        record = accounts.bearer(request)
        user = record.get("product_user_id") if record and record.get("kind") == "tav_access" else None
        if not user or not record.get("active") or folder != "private/" + user or not appname.startswith("deployment/"):
            return None
        deployment = appname[len("deployment/"):]
        return (deployment, user) if deployment and "/" not in deployment else None

    def entry(full_path, name, stored, get_seconds, put_seconds, full):
        record = {"fullPath": full_path, "filePath": name, "fileLocked": False,
                  "getLink": make_link(state, "GET", full_path, get_seconds),
                  "putLink": make_link(state, "PUT", full_path, put_seconds)}
        if stored is not None and full:
            record["metadata"] = {"hash": stored["md5"], "lastModified": stored["lastModified"],
                                  "size": stored["size"]}
        return record

    async def access(request):
        parts = split_data_path(request, DATA_PREFIX + "/v2/access/")
        if parts is None:
            return not_found("path")
        appname, folder_name, slug = parts
        refused = refused_bearer(request)
        if refused is not None:
            return refused
        reached = owner(request, appname, folder_name)
        if reached is None:
            return forbidden()
        folder = store.folder(*reached)
        get_seconds, put_seconds = duration(request, "getDuration", 3600), duration(request, "putDuration", 3600)
        full = request.query.get("full", "false").lower() == "true"
        names = [slug] if slug else sorted(folder.files)
        base = appname + "/" + folder_name + "/"
        files = [entry(base + name, name, folder.files.get(name), get_seconds, put_seconds, full) for name in names]
        throttling = folder.throttling if folder.throttling is not None else store.throttling
        return web.json_response({"files": files, "throttling": throttling})

    async def copy(request):
        refused = refused_bearer(request)
        if refused is not None:
            return refused
        given = await request.json()
        source = store.data_file(given.get("source", ""))
        target = store.data_file(given.get("target", ""))
        if source is None or target is None:
            return not_found("file")
        for path in (given["source"], given["target"]):
            deployment_part, user_part = path.split("/")[1], path.split("/")[3]
            if owner(request, "deployment/" + deployment_part, "private/" + user_part) is None:
                return forbidden()
        stored = source[0].files.get(source[1])
        if stored is None:
            return not_found("source")
        copied = dict(stored)
        if not given.get("copyMetadata"):
            copied["lastModified"] = iso(now())
        target[0].files[target[1]] = copied
        return web.Response(status=204)

    async def delete(request):
        parts = split_data_path(request, DATA_PREFIX + "/v1/data/")
        if parts is None or not parts[2]:
            return not_found("file")
        refused = refused_bearer(request)
        if refused is not None:
            return refused
        reached = owner(request, parts[0], parts[1])
        if reached is None:
            return forbidden()
        if store.folder(*reached).files.pop(parts[2], None) is None:
            return not_found("file")
        return web.Response(status=204)

    def title_match(kind):
        async def handle(request):
            record = accounts.bearer(request)
            if not record or not record.get("active") or record.get("expires", 0) < time.time():
                return web.json_response({"errorCode": "errors.com.vaverazid.common.authentication.token_invalid",
                                          "errorMessage": "A bearer token is required",
                                          "numericErrorCode": 1032}, status=401)
            parts = split_path(request, TITLE_PREFIX + "/v2/" + kind + "/")
            if parts is None:
                return not_found("path")
            appname, folder, _ = parts
            base = appname + "/" + folder + "/"
            given = await request.json()
            if kind == "match":
                # Title file names are caseless: the answer spells a file as it was published.
                published = {path[len(base):].lower(): path[len(base):] for path in store.files
                             if path.startswith(base)}
                names = [published[name.lower()] for name in given.get("files", [])
                         if isinstance(name, str) and name.lower() in published]
            else:
                wanted = set(given.get("tags", []))
                names = sorted(path[len(base):] for path, stored in store.files.items()
                               if path.startswith(base) and wanted & set(stored["tags"]))
            get_seconds = duration(request, "getDuration", 3600)
            put_seconds = duration(request, "putDuration", None)
            files = []
            for name in names:
                stored = store.files[base + name]
                record = {"fullPath": base + name, "filePath": name, "fileLocked": False,
                          "getLink": make_link(state, "GET", base + name, get_seconds),
                          "metadata": {"hash": hashlib.md5(stored["data"]).hexdigest(),
                                       "lastModified": stored["lastModified"], "size": len(stored["data"])}}
                if put_seconds is not None:
                    record["putLink"] = make_link(state, "PUT", base + name, put_seconds)
                files.append(record)
            return web.json_response({"files": files, "throttling": store.throttling})
        return handle

    async def receive_blob(request):
        """The PUT body through a temporary file; None when the sender stopped before its end. Its end's arrival goes
        into the request's log entry ("received")."""
        expected = request.content_length
        with tempfile.TemporaryFile() as spool:
            received = 0
            try:
                while True:
                    piece = await request.content.read(1 << 16)
                    if not piece:
                        break
                    spool.write(piece)
                    received += len(piece)
            except (ConnectionError, asyncio.IncompleteReadError, asyncio.CancelledError):
                return None
            if "log_entry" in request:
                request["log_entry"]["received"] = time.monotonic()
            if expected is not None and received != expected:
                return None
            spool.seek(0)
            return spool.read()

    async def serve_blob(request, data, mode):
        kind = mode.get("mode")
        response = web.StreamResponse(status=200, headers={"Content-Type": "application/octet-stream",
                                                           "Date": state.date_header()})
        if kind == "chunked" or kind == "drip":
            response.enable_chunked_encoding()
        else:
            response.content_length = len(data)
        await response.prepare(request)
        limit = min(int(mode.get("cut_at", len(data))), len(data)) if kind == "cut" else len(data)
        step = int(mode.get("piece", 4096)) if kind == "drip" else 1 << 16
        for offset in range(0, limit, step):
            await response.write(data[offset:min(offset + step, limit)])
            if kind == "drip":
                await asyncio.sleep(float(mode.get("delay", 0.01)))
        if kind == "cut":
            request.transport.close()
            return response
        await response.write_eof()
        return response

    async def blob(request):
        link = read_link(request.match_info["token"])
        if link is None or link[0] != request.method:
            return web.Response(status=403, text="link not valid")
        path = link[1]
        located = store.data_file(path)
        if request.method == "PUT":
            data = await receive_blob(request)
            if data is None:
                return web.Response(status=400, text="body incomplete")
            if located is not None:
                located[0].put(located[1], data)
            else:
                stored = store.files.setdefault(path, {"tags": []})
                stored["data"] = data
                stored["lastModified"] = iso(now())
            return web.Response(status=200)
        stored = located[0].files.get(located[1]) if located is not None else store.files.get(path)
        if stored is None:
            return web.Response(status=404)
        mode = {}
        if store.blob_modes:
            mode = store.blob_modes[0]
            mode["count"] = mode.get("count", 1) - 1
            if mode["count"] <= 0:
                store.blob_modes.pop(0)
        if mode.get("mode") == "redirect":
            raise web.HTTPFound(make_link(state, "GET", path, 60)["url"])
        if mode.get("mode") in ("chunked", "drip", "cut"):
            return await serve_blob(request, stored["data"], mode)
        return web.Response(body=stored["data"], content_type="application/octet-stream")

    async def blob_mode(request):
        given = await request.json()
        store.blob_modes.append(dict(given))
        return web.json_response({})

    async def add_title_file(request):
        given = await request.json()
        if request.method == "DELETE":
            store.files.pop(given["path"], None)
            return web.json_response({})
        data = base64.b64decode(given["base64"]) if "base64" in given else given.get("text", "").encode()
        if given.get("key"):
            data = title_file(data, given["key"], int(given.get("headerSize", 42)))
        store.files[given["path"]] = {"data": data, "tags": given.get("tags", []), "lastModified": iso(now())}
        return web.json_response({"base64": base64.b64encode(data).decode(), "md5": hashlib.md5(data).hexdigest()})

    async def throttling(request):
        store.throttling = await request.json()
        return web.json_response(store.throttling)

    async def place_file(request):
        given = await request.json()
        folder = store.folder(given["deployment"], given["user"])
        folder.put(given["name"], base64.b64decode(given.get("base64", "")))
        return web.json_response({"md5": folder.files[given["name"]]["md5"]})

    async def user_throttling(request):
        given = await request.json()
        store.folder(given["deployment"], given["user"]).throttling = given.get("record")
        return web.json_response({})

    async def list_files(request):
        given = await request.json()
        folder = store.folder(given.get("deployment", ""), given.get("user", ""))
        with_data = bool(given.get("withData"))
        return web.json_response([dict({"name": name, "size": stored["size"], "md5": stored["md5"]},
                                       **({"base64": base64.b64encode(stored["data"]).decode()} if with_data else {}))
                                  for name, stored in sorted(folder.files.items())])

    async def user_token(request):
        given = await request.json()
        return web.json_response({"access_token": accounts.issue("tav_access", 3600,
                                                                 product_user_id=given["user"], login=None)})

    app.router.add_get(DATA_PREFIX + "/v2/access/{tail:.*}", access, name="datastorage-access")
    app.router.add_post(DATA_PREFIX + "/v1/copy", copy, name="datastorage-copy")
    app.router.add_delete(DATA_PREFIX + "/v1/data/{tail:.*}", delete, name="datastorage-delete")
    app.router.add_post(TITLE_PREFIX + "/v2/match/{tail:.*}", title_match("match"), name="titlestorage-match")
    app.router.add_post(TITLE_PREFIX + "/v2/tag/{tail:.*}", title_match("tag"), name="titlestorage-tag")
    app.router.add_get("/blob/{token}", blob, name="storage-blob-get")
    app.router.add_put("/blob/{token}", blob, name="storage-blob-put")
    app.router.add_put("/control/datastorage/blob", blob_mode, name="control-datastorage-blob")
    app.router.add_put("/control/titlestorage", add_title_file, name="control-titlestorage")
    app.router.add_delete("/control/titlestorage", add_title_file, name="control-titlestorage-delete")
    app.router.add_put("/control/storage-throttling", throttling, name="control-storage-throttling")
    app.router.add_put("/control/datastorage/file", place_file, name="control-datastorage-file")
    app.router.add_put("/control/datastorage/throttling", user_throttling, name="control-datastorage-throttling")
    app.router.add_post("/control/datastorage/files", list_files, name="control-datastorage-files")
    app.router.add_post("/control/datastorage/token", user_token, name="control-datastorage-token")
    # The SDK's retry policy for the service: what the product document's client section hands out.
    state.client_sections.append(lambda: {"DataStorageClient": {"HttpRetryResponseCodes": ["429", "503"]}})
    state.service_prefixes["DataStorage"] = DATA_PREFIX
    state.service_prefixes["TitleStorage"] = TITLE_PREFIX
    return ["DataStorage", "TitleStorage"]
