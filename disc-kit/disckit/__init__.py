"""The publisher's kit: a folder of the disc's own files made into a disc image, and a disc tried as
its users would meet it. The commands disc-kit/make-disc-image and disc-kit/try-disc are thin: they
call build.main and try_disc.main.

The modules, along the build's flow, each importing only modules above it in this list:

    problems        the leaf: Problem, DiscError (the root of every error of the kit), fold, shown
    progress        the one progress line on a terminal, whatever the phase
    places          where the kit's programs are, installed or in a checkout (imports nothing of the kit)
    disc_format     what the image's format holds (sectors, Joliet's names, the label's length)
    disccheck       the launchers' own verdicts on a folder, the companion's on names (disc-check)
    disc_folder     listing: the one walk of the publisher's folder (reads no page)
    kit_files       the kit's own files: their table, modes, planned and written entries, copies
    page_links      links: the addresses each page and style sheet links, read in a pool of processes
    disc_links      links: those addresses judged against the listing
    disc_rules      rules: the listing, the links and disc-check's report in, problems and warnings out
    disc_toml       disc.toml: the disc described once; the launchers' files written from it, read back
    layout          layout: the image's size as the writer lays it out, and the media it fits
    summary         the lines that say what the disc is
    outcome         a run's result as one JSON object (--json; docs/kit-output.schema.json)
    proof_sheet     IMAGE.proof.html, the self-contained page for the plant and QA
    linux_entry     the disc's Linux way in (autorun.sh from autorun.sh.in, README.txt, autoopen)
    disc_image      an image's labels and trees read, its dates set as it passes (DatedImage)
    image_writer    writing: the image from the writer's pipe to --out, dated, hashed and read back
    certificates    a signer's certificates: the chain, trust, what Windows refuses, revocation
    signing         Authenticode signatures of the disc's Windows programs
    build           make-disc-image: plan, judge, write
    recording_browser, winebox, try_disc
                    trying: a disc run as users would (Wine, a labelled CD-ROM, a recording browser)
    manual          the commands' manual pages and bash completion, from their parsers (at build time)
"""
